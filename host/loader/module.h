// A loaded module as the host sees it, and a driver for one of its gauges.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/linkage.h"
#include "host/calls/host.h"
#include "host/calls/mouse_list.h"
#include "host/image/module_image.h"
#include "host/isolation/module_call.h"

namespace standin {

class Gauge;

class Module {
  public:
    // Finds Linkage and ImportTable; host_table is not written yet (see connect).
    Module(Host& host, std::unique_ptr<ModuleImage> image);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Loads a fresh instance of a module and starts it: a shipped .gau, or the i386 Linux build (a .so, whose
    // bitmaps come from bitmap_dir).
    static std::unique_ptr<Module> load(Host& host, const std::string& path,
                                        const std::string& bitmap_dir = "");

    ModuleImage& image() { return *image_; }
    const std::int32_t* linkage_words() const { return linkage_; }
    gauge::ImportTable& import_table() { return *import_table_; }

    // What the host does once a module is loaded: the entry point for process attach, which must answer
    // TRUE, then connect.
    void start();
    // Writes the host's table address into host_table, then calls module_init.
    void connect();
    bool connected() const;

    // The gauge headers of gauge_table, up to its null word, each checked to lie in the module's memory.
    std::vector<GaugeHeader*> gauge_headers() const;
    // The title of a header, checked to be a text in the module's memory.
    static std::string title_of(const GaugeHeader* header, std::size_t index);
    std::vector<std::string> titles() const;
    // The titles in quotes, separated by commas ("none" for a module without gauges).
    std::string quoted_titles() const;
    // A driver for the gauge with this title; throws a HostError listing the titles there are.
    Gauge gauge(std::string_view title);
    Gauge gauge(std::size_t index);

  private:
    // Calls a routine of Linkage (checked to be code of the module first), guarded.
    void call_routine(const void* routine, const char* name);

    Host& host_;
    std::unique_ptr<ModuleImage> image_;
    const std::int32_t* linkage_ = nullptr;
    gauge::ImportTable* import_table_ = nullptr;
    bool initialised_ = false;
};

// Drives one gauge as the host would: the routines of a version-610 header, or the service callback and the
// host's own tree work for version 700. Each step checks that it comes in lifecycle order and throws a
// HostError for any problem found in what the module did.
class Gauge {
  public:
    // The header must be one of the module's, as gauge_headers() gives them; its version must be 610 or 700.
    Gauge(Host& host, Module& module, GaugeHeader* header, std::size_t index);

    GaugeHeader& header() { return *header_; }
    const std::string& title() const { return title_; }
    // The root held in the element_list cell, which is checked to lie in the module's memory.
    ElementHeader* root() const;
    // The gauge's elements in drawing order; index 0 is the root.
    std::vector<ElementHeader*> elements() const { return drawing_order(root()); }
    ElementHeader& element(std::size_t index) const;

    void install();
    void initialize();
    void update();
    void generate(std::uint32_t phase);
    // Draws and returns the elements drawn, in drawing order.
    std::vector<ElementHeader*> draw();
    void kill();
    // A mouse event at a pixel of the background, a left click unless other MOUSE_* flags are given: calls
    // the handler of the first child row whose box holds the pixel, when its mouse_flags take the event and
    // the host would dispatch events to this gauge. The handler gets the point and the flag word. Returns
    // whether a handler ran.
    bool click(std::int32_t x, std::int32_t y, std::uint32_t flags = gauge::MOUSE_LEFT_CLICK);
    // The cursor and help id the host shows over a pixel (nothing while no list is in use).
    Hover hover(std::int32_t x, std::int32_t y) const;
    // The service callback of a version-700 gauge, called directly.
    void service(std::uint32_t code, std::uint32_t data = 0);

    bool installed() const;
    // What the element's update callbacks returned at the last update (one value, two for a moving image).
    std::vector<double> shown(std::size_t index) const;
    double shown_value(std::size_t index) const;
    // A text element's text after the last update.
    std::string text(std::size_t index) const;
    // Width and height of the background bitmap, once installed.
    std::pair<std::int32_t, std::int32_t> size() const;
    const MouseRect* mouse_list() const;

  private:
    void require_connected(std::string_view step) const;
    void require_installed(std::string_view step) const;
    // Calls a routine or callback of the gauge (checked to be module code first), guarded, with these
    // arguments, then raises what the host found wrong meanwhile.
    // Returns what the code returned in its 32-bit result register when returns_word says it returns one
    // (a mouse handler), else 0.
    std::uint32_t call(const void* code, const char* what,
                       std::initializer_list<std::uint32_t> arguments = {}, bool returns_word = false);

    Host& host_;
    Module& module_;
    GaugeHeader* header_;
    std::string title_;
};

}  // namespace standin
