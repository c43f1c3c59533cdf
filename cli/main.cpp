#include <cstdio>

#include "cli/render_run.h"

int main(int argc, char** argv) { return cli::renderMain(argc, argv, stdout, stderr); }
