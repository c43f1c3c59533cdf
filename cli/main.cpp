// SPDX-License-Identifier: MIT
#include <cstdio>

#include "settings/render_run.h"
#include "platform/allocation.h"

// fitHeapsToAddressLimit runs first, before renderMain, whose result becomes the exit status.
int main(int argc, char** argv) {
  platform::fitHeapsToAddressLimit();
  return settings::renderMain(argc, argv, stdout, stderr);
}
