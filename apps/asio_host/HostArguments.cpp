/*
 * Reads the command line through a table of options that also produces the usage text, so the two
 * cannot list different names. The parser looks up each argument in the table and lets the row's
 * reader check the value and store it in the options. Arguments are taken from left to right: a
 * repeated option overwrites its earlier value, and the first refusal or request for help ends the
 * parse.
 */
#include "apps/asio_host/HostArguments.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace AsioHost {

namespace {

// A row without a value needs a reader that always accepts, because the refusal message is built
// from the value and `expected`, which are both null there.
struct OptionRule {
    const char* name;
    const char* value; // the value's name in the usage; null for an option without a value
    const char* help;
    // What a value must be, as the refusal says it.
    const char* expected;
    // Reads the value (null for an option without one) into the options; false refuses it. No
    // rule at all: the option asks for the usage.
    bool (*read)(const char* value, Options& options);
};

bool ReadSeconds(const char* text, Options& options) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // `end == text` refuses text with no number and `*end` refuses trailing characters, as in
    // "10s". The range is written as a negated test so that "nan", which strtod accepts, is
    // refused too: each comparison with it is false.
    if (end == text || *end != '\0' || !(seconds > 0 && seconds <= 86400))
        return false;
    options.seconds = seconds;
    return true;
}

// A whole number from low to high.
bool ReadWhole(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    errno = 0;
    // strtol reports overflow through errno and does not clear it on success, hence the reset
    // before the call. `value` is written even when the text is refused, so callers use it only
    // after a true result.
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && errno == 0 && value >= low && value <= high;
}

bool ReadBufferSize(const char* text, Options& options) {
    long frames = 0;
    // 0 is refused here because in the options it stands for the driver's preferred size, which is
    // had by leaving the option out.
    if (!ReadWhole(text, 1, 65536, frames))
        return false;
    options.bufferSize = static_cast<std::int32_t>(frames);
    return true;
}

bool ReadLoad(const char* text, Options& options) {
    long threads = 0;
    if (!ReadWhole(text, 0, 256, threads))
        return false;
    options.load = static_cast<int>(threads);
    return true;
}

bool ReadTimeInfo(const char*, Options& options) {
    options.timeInfo = true;
    return true;
}

bool ReadLoopback(const char*, Options& options) {
    options.loopback = true;
    return true;
}

constexpr OptionRule kRules[] = {
    {"--seconds", "S", "stream for S seconds (default 10)",
     "a number of seconds above 0 and at most 86400", &ReadSeconds},
    {"--buffer-size", "FRAMES", "frames per buffer half (default: the driver's preferred size)",
     "a whole number of frames from 1 to 65536", &ReadBufferSize},
    {"--load", "N", "spin N busy threads beside the stream (default 0)",
     "a whole number of threads from 0 to 256", &ReadLoad},
    {"--time-info", nullptr, "take the driver's time-info buffer switch", nullptr, &ReadTimeInfo},
    {"--loopback", nullptr, "inputs that return the outputs: measure the round trip", nullptr,
     &ReadLoopback},
    {"--help", nullptr, "print this text and exit", nullptr, nullptr},
};

std::string Quoted(const char* text) {
    return std::string("\"") + text + "\"";
}

std::string Synopsis(const OptionRule& rule) {
    return rule.value ? std::string(rule.name) + " " + rule.value : std::string(rule.name);
}

Arguments Refuse(std::string error) {
    // Starts from fresh defaults, so options read before the refused argument are not carried
    // along.
    Arguments refused;
    refused.action = Arguments::Action::Refuse;
    refused.error = std::move(error);
    return refused;
}

} // namespace

Arguments ParseArguments(int argc, const char* const* argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const OptionRule* rule =
            std::find_if(std::begin(kRules), std::end(kRules),
                         [arg](const OptionRule& r) { return std::strcmp(r.name, arg) == 0; });
        if (rule == std::end(kRules))
            return Refuse("unknown argument " + Quoted(arg));
        // Help wins over whatever follows it, which is not checked: "--help --bogus" gives the
        // usage, while "--bogus --help" is refused.
        if (rule->read == nullptr) {
            arguments.action = Arguments::Action::Help;
            return arguments;
        }
        const char* value = nullptr;
        if (rule->value != nullptr) {
            if (i + 1 >= argc)
                return Refuse(std::string(rule->name) + " needs a value: " + rule->expected);
            // The next argument is taken as the value whatever it looks like, so "--seconds
            // --loopback" is refused with "--loopback" as a bad number.
            value = argv[++i];
        }
        if (!rule->read(value, arguments.options))
            return Refuse(std::string(rule->name) + " " + Quoted(value) + " is not " +
                          rule->expected);
    }
    return arguments;
}

std::string UsageText() {
    std::string text = "usage: asio_host";
    size_t width = 0;
    for (const OptionRule& rule : kRules) {
        text += " [" + Synopsis(rule) + "]";
        width = std::max(width, Synopsis(rule).size());
    }
    text += "\n";
    for (const OptionRule& rule : kRules) {
        const std::string synopsis = Synopsis(rule);
        // Pads to two spaces past the longest synopsis. `width` is the maximum over the same rows,
        // so the unsigned subtraction cannot wrap.
        text += "  " + synopsis + std::string(width + 2 - synopsis.size(), ' ') + rule.help + "\n";
    }
    return text;
}

} // namespace AsioHost
