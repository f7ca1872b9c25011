// The line format both ends of the worker protocol share, and the server's reading of the worker's answers.
#include "tools/common/worker_protocol.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "fake_worker.h"
#include "worker_answer.h"

namespace {

namespace protocol = worker_protocol;
using protocol::Command;
using protocol::Record;
using workbench::read_answer;
using workbench::WorkerLost;
using workbench::testing::FakeWorker;
using namespace std::chrono_literals;

TEST(WorkerProtocol, ALineReadsBackAsItsKindAndFields) {
    // A title with a tab and line ends in it stays one field on one line.
    const std::string gauge = protocol::line<Record::gauge>(3, 12, "Window00", -5, 7, 100, 80, 200, 160,
                                                            "dmepanel", "dme\t1\r\nvol");
    // The tab, the carriage return and the line feed in the title each become one space, so
    // "dme\t1\r\nvol" reads back as "dme 1  vol" with two spaces, and the record keeps its eleven
    // fields on one line.
    EXPECT_EQ(gauge, "gauge\t3\t12\tWindow00\t-5\t7\t100\t80\t200\t160\tdmepanel\tdme 1  vol");
    const auto read = protocol::parse<Record>(gauge);
    EXPECT_EQ(read.kind, Record::gauge);
    EXPECT_EQ(read.fields, (std::vector<std::string>{"3", "12", "Window00", "-5", "7", "100", "80", "200",
                                                     "160", "dmepanel", "dme 1  vol"}));

    // A kind with no fields is its word alone, with no trailing tab; the true passed to clicked is
    // written as 1.
    EXPECT_EQ(protocol::line<Command::update>(), "update");
    EXPECT_EQ(protocol::line<Record::clicked>(true), "clicked\t1");
    EXPECT_EQ(protocol::parse<Command>("light\tnight").kind, Command::light);
    // An empty field is a field.
    EXPECT_EQ(protocol::parse<Record>("fail\t").fields, std::vector<std::string>{""});
}

TEST(WorkerProtocol, ALineOfNoKindOrTheWrongFieldsIsRefusedWithItsForm) {
    struct Case {
        std::string line, message;
    };
    // A trailing tab adds an empty field, so "update\t" has one field too many; words match with
    // case, so "Update" is unknown.
    const Case commands[] = {
        {"jump", "unknown command \"jump\""},
        {"", "unknown command \"\""},
        {"click\t1\t2", "expected click GAUGE X Y"},
        {"click\t1\t2\t3\t4", "expected click GAUGE X Y"},
        {"update\t", "expected update"},
        {"Update", "unknown command \"Update\""},
        {"var NAME 1", "unknown command \"var NAME 1\""},  // spaces do not separate fields
    };
    // A parse that returns instead of throwing fails the case, and the message must match exactly,
    // quoting the line for an unknown word or giving the expected form otherwise.
    for (const auto& [line, message] : commands) {
        try {
            protocol::parse<Command>(line);
            ADD_FAILURE() << "\"" << line << "\" was taken";
        } catch (const protocol::ProtocolError& error) {
            EXPECT_EQ(error.what(), message) << line;
        }
    }
    // A record's word is no command, and the other way round.
    EXPECT_THROW(protocol::parse<Command>("tick\t5"), protocol::ProtocolError);
    EXPECT_THROW(protocol::parse<Record>("quit"), protocol::ProtocolError);
    // "var" is both, with fields of its own each way.
    EXPECT_NO_THROW(protocol::parse<Command>("var\toat_on\t1"));
    EXPECT_THROW(protocol::parse<Record>("var\toat_on\t1"), protocol::ProtocolError);
}

// number<T> gives a value only when the whole field is a plain decimal that fits T, and nothing
// otherwise.
TEST(WorkerProtocol, NumbersAreTheWholeFieldAndRealsReadBackExactly) {
    EXPECT_EQ(protocol::number<int>("-42"), -42);
    // Spaces, a plus sign, a fraction, hex, trailing letters and a value too large for int are all
    // refused.
    for (const char* text : {"", " 1", "1 ", "+1", "1.5", "0x10", "12a", "99999999999"})
        EXPECT_FALSE(protocol::number<int>(text)) << '"' << text << '"';
    // A minus sign is refused for an unsigned type, with no wrap to a large value.
    EXPECT_FALSE(protocol::number<std::uint32_t>("-1"));

    // Values with no short decimal form, the largest double, the smallest denormal and negative
    // zero must all survive the trip through text.
    for (double value : {0.1, -0.25, 1 / 1.30048, 25.7, 1e-300, 6.02214076e23, -0.0,
                         std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()}) {
        const std::string text = protocol::line<Command::set>(350, value);
        const auto read = protocol::parse<Command>(text);
        const auto back = protocol::number<double>(read.fields[1]);
        ASSERT_TRUE(back) << text;
        // The comparison is on the bits, because -0.0 == 0.0 would pass even if the sign were
        // lost.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(value)) << text;
    }
    // A comma is not taken as a decimal point.
    EXPECT_FALSE(protocol::number<double>("1,5"));
}

// What the worker writes at start and in a step, as the server reads it.
TEST(WorkerAnswer, RecordsAndPictureBytesAreReadUpToDone) {
    // Two by one pixels at four bytes each makes 8 bytes, all line feeds, so the reader must take
    // a picture by its byte count and not by lines.
    const std::string pixels(2 * 1 * 4, '\n');  // picture bytes may hold line ends
    FakeWorker worker(protocol::line<Record::window>("Window00", "Main panel") + "\n" +
                          protocol::line<Record::gauge>(0, 4, "Window00", 10, 20, 30, 40, 50, 60, "airtemp",
                                                        "WLM K80 Temp gauge") +
                          "\n" + protocol::line<Record::error>(5, "no module nosuch.gau") + "\n" +
                          protocol::line<Record::var>("oat_on", 0, 0) + "\n" +
                          protocol::line<Record::token>(350, 0) + "\n",
                      [&](const std::string&) {
                          // A tick of 2^40 needs more than 32 bits, so it must come back whole.
                          return protocol::line<Record::tick>(std::int64_t{1} << 40) + "\n" +
                                 protocol::line<Record::picture>(0, 2, 1, pixels.size()) + "\n" + pixels +
                                 protocol::line<Record::key>(1, 65834u, 0u) + "\n" +
                                 protocol::line<Record::sound>(1, "Sound\\K80tinytog.wav") + "\n" +
                                 protocol::line<Record::stopped>(0, "faulted at a click") + "\n";
                      });
    // read_answer gathers the records of one answer into lists by their kind, within the given
    // wait.
    const auto start = read_answer(worker, 1s);
    ASSERT_EQ(start.gauges.size(), 1u);
    EXPECT_EQ(start.gauges[0].title, "WLM K80 Temp gauge");
    EXPECT_EQ(start.gauges[0].line, 4);
    // The background height is the gauge record's eighth field, 60 here.
    EXPECT_EQ(start.gauges[0].background_height, 60);
    EXPECT_EQ(start.windows, (std::vector<std::pair<std::string, std::string>>{{"Window00", "Main panel"}}));
    EXPECT_EQ(start.errors.size(), 1u);
    EXPECT_EQ(start.vars.size(), 1u);
    EXPECT_EQ(start.tokens, (std::vector<std::pair<std::int32_t, int>>{{350, 0}}));

    // The step answer comes only after a command, from the fake's function.
    worker.send("update");
    const auto step = read_answer(worker, 1s);
    EXPECT_EQ(step.tick, std::int64_t{1} << 40);
    ASSERT_EQ(step.pictures.size(), 1u);
    // The picture's bytes are exactly those after its line, line feeds included.
    EXPECT_EQ(step.pictures[0].rgba, pixels);
    ASSERT_EQ(step.keys.size(), 1u);
    EXPECT_EQ(step.keys[0].event, 65834u);
    EXPECT_EQ(step.sounds[0].second, "Sound\\K80tinytog.wav");
    EXPECT_EQ(step.stopped[0].second, "faulted at a click");
}

// A record that cannot be read is not skipped: it throws WorkerLost with the offending line
// quoted.
TEST(WorkerAnswer, AWorkerThatBreaksTheProtocolIsLost) {
    struct Case {
        std::string said, message;
    };
    const Case cases[] = {
        {"tick\tsoon\n", "the worker broke the protocol: \"tick\tsoon\""},
        {"tick\n", "the worker broke the protocol: \"tick\""},
        {"hello\n", "the worker broke the protocol: \"hello\""},
        {"key\t0\t-1\t0\n", "the worker broke the protocol: \"key\t0\t-1\t0\""},
        {"picture\t0\t2\t2\t15\n", "the worker sent a picture of the wrong size"},
        {"picture\t0\t0\t0\t0\n", "the worker sent a picture of the wrong size"},
        {"picture\t0\t4097\t1\t16388\n",
         "the worker sent a picture of 4097 x 1 pixels, more than the 4096 a side the workbench shows"},
    };
    for (const auto& [said, message] : cases) {
        // The fake's start answer is empty, so the first read passes and the bad line comes only
        // in the step answer after "update".
        FakeWorker worker("", [&](const std::string&) { return said; });
        read_answer(worker, 1s);
        worker.send("update");
        try {
            read_answer(worker, 1s);
            ADD_FAILURE() << said << " was taken";
        } catch (const WorkerLost& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

}  // namespace
