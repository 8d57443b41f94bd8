#pragma once
// Where the application's settings (QSettings in its native format) live.
//
// QSettings reads its files whole the moment one is constructed, and it opens
// whatever item sits under a settings file's name: a FIFO there holds that
// open (and the start of the application) forever, a device is read without
// end. guardSettingsStorage() is called once, before the first QSettings of
// the process: when one of the files the application's settings would be read
// from (user or system scope, the application's file or the organization's,
// or the lock beside them) exists but is not a regular file, the settings of
// that scope are kept in a folder of their own for this run, so the start goes
// on with the defaults and the odd item is neither opened nor touched.

namespace velmora {

struct SettingsStorageGuard {
    bool userScopeMoved = false;
    bool systemScopeMoved = false;
};

// Needs the organization and application names set.
SettingsStorageGuard guardSettingsStorage();

}  // namespace velmora
