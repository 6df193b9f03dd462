// The ASIO test host's command line: a table of options, each with the name of its value, its
// help text and the rule that reads the value into the session's options. The usage text is made
// from the table, and a refused argument is named with the reason it was refused.
#pragma once

#include "apps/asio_host/AsioTestHost.h"

#include <string>

namespace AsioHost {

struct Arguments {
    enum class Action {
        Run,    // run the session with `options`
        Help,   // print the usage and exit 0
        Refuse, // print `error` and the usage on stderr and exit 2
    };
    Action action = Action::Run;
    Options options;
    std::string error; // names the argument and why it was refused
};

Arguments ParseArguments(int argc, const char* const* argv);

// The usage line and one line per option, each line ending in "\n".
std::string UsageText();

} // namespace AsioHost
