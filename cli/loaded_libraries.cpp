// SPDX-License-Identifier: MIT
// Links nothing of its own: a program that records, as ordinary dependencies, the libraries that
// parquetta-render and the Python module load by name when they first need them, so that the
// package build can read their dependencies off it (debian/rules).
int main() { return 0; }
