// SPDX-License-Identifier: MIT
#pragma once
// The project's one home address: the dialog's caption, both programs' --help and the AppStream
// metainfo's homepage url (res/io.github.parquetta.Parquetta.metainfo.xml, checked by a test) all
// give it. It is the address that the metainfo's ID stands for. Bugs are reported to its issues.
#define PARQUETTA_HOME_ADDRESS "https://parquetta.github.io/"
#define PARQUETTA_BUG_ADDRESS "https://github.com/parquetta/parquetta/issues"
// The lines that end both programs' --help (help2man makes them the manual's REPORTING BUGS).
#define PARQUETTA_HELP_FOOTER                           \
  "Report bugs to: <" PARQUETTA_BUG_ADDRESS ">\n"       \
  "Parquetta home page: <" PARQUETTA_HOME_ADDRESS ">\n"
