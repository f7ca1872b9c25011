// The browser build links every module into the program itself, instead of loading files: each module's
// exported records under names of their own (MODULE_Linkage, MODULE_ImportTable), listed by the build in
// a table of this form.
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
};

// The modules linked into this program, as the build lists them.
std::span<const LinkedModule> linked_modules();

// The folder that holds each linked module's bitmaps, FOLDER/<module>/<id>.bmp; each program that links the
// modules in says where its bitmaps lie.
const char* linked_bitmaps_folder();

// The module of this name (without regard to case) as linked into the program; a HostError names the
// modules there are when none has the name. Its static data is the program's own: a module linked in is
// loaded once for the program's life and keeps its state across any number of opens.
std::unique_ptr<ModuleImage> open_linked_module(const std::string& name);

}  // namespace standin
