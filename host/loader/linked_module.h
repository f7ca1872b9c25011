// The browser build links every module into the program itself, instead of loading files: each module's
// exported records under names of their own (MODULE_Linkage, MODULE_ImportTable), listed by the build in
// a table of this form, with the markers the build links around the module's objects to show where its
// static data lies.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "host/image/module_image.h"

namespace standin {

struct LinkedModule {
    const char* name;    // the module's file name without .gau, e.g. "dmepanel"
    void* linkage;       // its Linkage
    void* import_table;  // its ImportTable
    // Markers linked before and after the module's objects, one of each in the writable data (.data) and
    // one of each in the zeroed data (.bss): the module's static data lies from a first marker up to the
    // matching last one.
    const void* data_first;
    const void* data_last;
    const void* bss_first;
    const void* bss_last;
};

// The modules linked into this program, as the build lists them.
std::span<const LinkedModule> linked_modules();

// The folder that holds each linked module's bitmaps, FOLDER/<module>/<id>.bmp; each program that links the
// modules in says where its bitmaps lie.
const char* linked_bitmaps_folder();

// The module of this name (without regard to case) as linked into the program; a HostError names the
// modules there are when none has the name. As a module file is loaded afresh when no one holds it any
// more, so is a module linked in: when no image of it is open, its static data is put back as it was
// before its code first ran (the writable data from a copy taken at the first open, the zeroed data
// zeroed), so that every panel starts its gauges from the same state. An image opened while another of
// the same module is open shares that one's state, as a second load of a loaded file does. A HostError
// refuses the open when the markers do not bracket the module's data as they should.
std::unique_ptr<ModuleImage> open_linked_module(const std::string& name);

}  // namespace standin
