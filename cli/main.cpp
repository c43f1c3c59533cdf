/*
 * Adjusts the heaps first, then lets renderMain do everything and supply the exit status.
 */
#include <cstdio>

#include "cli/render_run.h"
#include "platform/allocation.h"

int main(int argc, char** argv) {
  platform::fitHeapsToAddressLimit();
  return cli::renderMain(argc, argv, stdout, stderr);
}
