// gauge_trace MODULE.gau TITLE STEPS PICTURES [--root DIR]: drives one gauge through the steps of a scenario
// file (set, var, click, update [N], light, snapshot; expect lines are left to gaugeview) and writes, after
// install and after each step, everything the host sees of the gauge: each element's hidden bit, the values
// its callbacks returned (as their 64-bit patterns, so that two runs compare exactly) and its text, the key
// events sent, the calls into the sound library and the picture, whose RGBA pixels go to
// PICTURES/step-N.rgba. The i386 build runs a shipped .gau, the browser build the module linked into it;
// the two traces must be the same.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/calls/host.h"
#include "host/loader/module.h"
#include "host/render/render.h"
#include "steps.h"

#if defined(__EMSCRIPTEN__)
#include "host/loader/linked_module.h"

const char* standin::linked_bitmaps_folder() {
    return GAUGE_ARTWORK_DIR;
}
#endif

namespace {

namespace fs = std::filesystem;
using standin::Gauge;
using standin::Host;

std::string bits(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%016llx (%.17g)",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)), value);
    return text;
}

std::string describe(const gaugeview::Step& step) {
    using Kind = gaugeview::Step::Kind;
    std::ostringstream out;
    switch (step.kind) {
        case Kind::set_token:
            out << "set " << step.token << "=" << bits(step.value);
            break;
        case Kind::set_var:
            out << "var " << step.name << "=" << step.number;
            break;
        case Kind::click:
            out << "click " << step.x << "," << step.y;
            break;
        case Kind::update:
            out << "update " << step.count;
            break;
        case Kind::light:
            out << "light " << (step.night ? "night" : "day");
            break;
        case Kind::snapshot:
            out << "snapshot " << step.name;
            break;
        case Kind::expect:
            out << "expect";
            break;
    }
    return out.str();
}

// What the host sees of the gauge now; the picture's pixels go to `pixels`.
void trace_state(Host& host, Gauge& gauge, standin::Light light, const fs::path& pixels, std::ostream& out) {
    const auto elements = gauge.elements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        out << "  element " << i << ": "
            << ((elements[i]->draw_flags & gauge::DRAW_HIDDEN) != 0 ? "hidden" : "shown");
        for (double value : gauge.shown(i)) out << " " << bits(value);
        if (elements[i]->kind == gauge::ELEMENT_STRING) out << " text \"" << gauge.text(i) << "\"";
        out << "\n";
    }
    for (const auto& [event, value] : host.key_events()) out << "  key " << event << " " << value << "\n";
    host.clear_key_events();
    for (const standin::SoundCall& call : host.sound().calls())
        out << "  sound " << call.operation << " " << call.path << " " << call.handle << " " << call.result
            << "\n";
    host.sound().clear_calls();
    gauge.draw();
    const standin::Picture picture = standin::render(host, gauge, light);
    std::uint64_t hash = 14695981039346656037ull;
    for (const standin::Rgba& pixel : picture.pixels)
        for (std::uint8_t byte : {pixel.red, pixel.green, pixel.blue, pixel.alpha})
            hash = (hash ^ byte) * 1099511628211ull;
    out << "  picture " << picture.width << " x " << picture.height << " " << std::hex << hash << std::dec
        << "\n";
    std::ofstream file(pixels, std::ios::binary);
    file.write(reinterpret_cast<const char*>(picture.pixels.data()),
               static_cast<std::streamsize>(picture.pixels.size() * sizeof(standin::Rgba)));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> root;
    if (args.size() == 6 && args[4] == "--root") {
        root = args[5];
        args.resize(4);
    }
    if (args.size() != 4) {
        std::cerr << "usage: gauge_trace MODULE.gau TITLE STEPS PICTURES [--root DIR]\n";
        return 2;
    }
    try {
        std::ifstream script(args[2]);
        std::stringstream text;
        text << script.rdbuf();
        const std::vector<gaugeview::Step> steps = gaugeview::parse_scenario(text.str(), args[2]);
        const fs::path pictures = args[3];
        fs::create_directories(pictures);

        Host host;
        host.set_call_log_limit(0);
        if (root) host.sound().read_files_in(*root);
#if defined(__EMSCRIPTEN__)
        auto module = std::make_unique<standin::Module>(
            host, standin::open_linked_module(fs::path(args[0]).stem().string()));
        module->start();
#else
        auto module = standin::Module::load(host, args[0]);
#endif
        Gauge gauge = module->gauge(args[1]);
        standin::Light light = standin::Light::day;
        gauge.install();
        gauge.initialize();
        std::cout << "step 0: install\n";
        trace_state(host, gauge, light, pictures / "step-0.rgba", std::cout);
        using Kind = gaugeview::Step::Kind;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const gaugeview::Step& step = steps[i];
            if (step.kind == Kind::expect || step.kind == Kind::snapshot) continue;
            switch (step.kind) {
                case Kind::set_token:
                    host.set_token(step.token, step.value);
                    break;
                case Kind::set_var:
                    host.set_named_var(step.name, step.number);
                    break;
                case Kind::click:
                    gauge.click(step.x, step.y);
                    break;
                case Kind::update:
                    for (std::int64_t n = 0; n < step.count; ++n) {
                        host.advance_tick();
                        gauge.update();
                        gauge.generate(0);
                        gauge.draw();
                    }
                    break;
                case Kind::light:
                    light = step.night ? standin::Light::night : standin::Light::day;
                    break;
                default:
                    break;
            }
            std::cout << "step " << i + 1 << ": " << describe(step) << "\n";
            trace_state(host, gauge, light, pictures / ("step-" + std::to_string(i + 1) + ".rgba"),
                        std::cout);
        }
        gauge.kill();
        std::cout << "kill\n";
    } catch (const std::exception& error) {
        std::cout << "stopped: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
