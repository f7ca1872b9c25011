/*
 * Reads one answer of the worker from the channel, line by line, until its done record, gathering
 * each kind of record into a field of the WorkerAnswer. A line that does not parse, a numeric
 * field that does not read as its type, or a size record for a gauge not yet listed becomes
 * WorkerLost, so a caller gets either a whole answer or a lost worker. A picture record is
 * followed by its raw RGBA bytes, which are read straight off the channel before the next line.
 */
#include "worker_answer.h"

#include "tools/common/worker_protocol.h"

namespace workbench {
namespace {

namespace protocol = worker_protocol;
using protocol::Record;

// Quotes at most the first 200 characters of the line, so a long or binary line cannot swell the
// message.
WorkerLost broken(const std::string& line) {
    return WorkerLost("the worker broke the protocol: \"" + line.substr(0, 200) + "\"");
}

}  // namespace

// The timeout applies to each read on its own, so an answer of many records may take longer than
// `timeout` in all.
WorkerAnswer read_answer(WorkerChannel& worker, std::chrono::milliseconds timeout) {
    WorkerAnswer answer;
    for (;;) {
        const std::string line = worker.read_line(timeout);
        protocol::Message<Record> message;
        try {
            message = protocol::parse<Record>(line);
        } catch (const protocol::ProtocolError&) {
            throw broken(line);
        }
        const std::vector<std::string>& f = message.fields;
        // The Number type is chosen by a dummy argument: number(f[0], std::int64_t{}) reads the
        // field as an int64, and a field that protocol::number cannot read as that type throws
        // broken.
        auto number = [&]<class Number>(const std::string& text, Number) {
            const auto value = protocol::number<Number>(text);
            if (!value) throw broken(line);
            return *value;
        };
        auto whole = [&](const std::string& text) { return number(text, int{}); };
        switch (message.kind) {
            case Record::done:
                return answer;
            case Record::tick:
                // A later tick record replaces an earlier one; only the last is kept.
                answer.tick = number(f[0], std::int64_t{});
                break;
            case Record::picture: {
                WorkerPicture picture{.gauge = whole(f[0]), .width = whole(f[1]), .height = whole(f[2])};
                const auto bytes = number(f[3], std::size_t{});
                // The byte count must be exactly width times height times 4 (RGBA): a 10 x 20
                // picture must announce 800. The product is taken in size_t, not int.
                if (picture.width <= 0 || picture.height <= 0 ||
                    bytes != static_cast<std::size_t>(picture.width) * picture.height * 4)
                    throw WorkerLost("the worker sent a picture of the wrong size");
                // Both checks come before read_bytes, so the bytes of a refused picture are never
                // read.
                if (picture.width > MAX_PICTURE_SIDE || picture.height > MAX_PICTURE_SIDE)
                    throw WorkerLost("the worker sent a picture of " + std::to_string(picture.width) + " x " +
                                     std::to_string(picture.height) + " pixels, more than the " +
                                     std::to_string(MAX_PICTURE_SIDE) + " a side the workbench shows");
                worker.read_bytes(bytes, picture.rgba, timeout);
                answer.pictures.push_back(std::move(picture));
                break;
            }
            case Record::key:
                answer.keys.push_back({.gauge = whole(f[0]),
                                       .event = number(f[1], std::uint32_t{}),
                                       .value = number(f[2], std::uint32_t{})});
                break;
            case Record::sound:
                answer.sounds.emplace_back(whole(f[0]), f[1]);
                break;
            case Record::token:
                answer.tokens.emplace_back(number(f[0], std::int32_t{}), whole(f[1]));
                break;
            case Record::stopped:
                answer.stopped.emplace_back(whole(f[0]), f[1]);
                break;
            case Record::clicked:
                // Only the text "1" counts as true; any other value is false.
                answer.clicked = f[0] == "1";
                break;
            case Record::repeats:
                answer.repeats = f[0] == "1";
                break;
            case Record::shown:
                answer.shown.push_back(f[0]);
                break;
            case Record::hover:
                answer.hover =
                    HoverAnswer{.cursor = f[0], .help_id = number(f[1], std::uint32_t{}), .row = whole(f[2])};
                break;
            case Record::fail:
                answer.fail = f[0];
                break;
            case Record::window:
                answer.windows.emplace_back(f[0], f[1]);
                break;
            case Record::gauge:
                // f[0] is the gauge's number, which is its place in the list.
                answer.gauges.push_back({.line = whole(f[1]),
                                         .window = f[2],
                                         .module = f[9],
                                         .title = f[10],
                                         .x = whole(f[3]),
                                         .y = whole(f[4]),
                                         .width = whole(f[5]),
                                         .height = whole(f[6]),
                                         .background_width = whole(f[7]),
                                         .background_height = whole(f[8])});
                break;
            case Record::sizemm: {
                const int gauge = whole(f[0]);
                // A sizemm record for a gauge not yet listed breaks the protocol.
                if (gauge < 0 || gauge >= static_cast<int>(answer.gauges.size())) throw broken(line);
                answer.gauges[gauge].size_x_mm = whole(f[1]);
                break;
            }
            case Record::palette:
                answer.palette.push_back({.module = f[0],
                                          .title = f[1],
                                          .size_x_mm = whole(f[2]),
                                          .width = whole(f[3]),
                                          .height = whole(f[4])});
                break;
            case Record::error:
                // Errors are kept as a line number and its text, in the order they came.
                answer.errors.emplace_back(whole(f[0]), f[1]);
                break;
            case Record::var:
                answer.vars.emplace_back(f[0], number(f[1], std::int32_t{}), whole(f[2]));
                break;
        }
    }
}

}  // namespace workbench
