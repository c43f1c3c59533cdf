#include <cstdio>

#include "cli/render_options.h"

int main(int argc, char** argv) { return renderMain(argc, argv, stdout, stderr); }
