#pragma once
// The project's one home address: the dialog's caption, --version and the AppStream metainfo's
// homepage url (res/io.github.parquetta.Parquetta.metainfo.xml, checked by a test) all give it.
// It is the address that the metainfo's ID stands for.
#define PARQUETTA_HOME_ADDRESS "https://parquetta.github.io/"
