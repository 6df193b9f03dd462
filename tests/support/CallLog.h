// A thread-safe collector of the call log that a stand-in library writes through a sink
// function: the test hands Sink and the collector to the library and reads the lines back.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class CallLog {
public:
    static void Sink(void* context, const char* line) {
        auto* log = static_cast<CallLog*>(context);
        std::lock_guard lock(log->m_lock);
        log->m_lines.emplace_back(line);
    }

    std::vector<std::string> Lines() const {
        std::lock_guard lock(m_lock);
        return m_lines;
    }
    // The lines that start with prefix.
    std::vector<std::string> Matching(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : Lines())
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }
    std::size_t Count(const std::string& prefix) const { return Matching(prefix).size(); }
    // The index of the first line from `from` on that starts with prefix, -1 when none.
    long IndexOf(const std::string& prefix, long from = 0) const {
        std::vector<std::string> lines = Lines();
        for (long i = from; i < static_cast<long>(lines.size()); ++i)
            if (lines[i].rfind(prefix, 0) == 0)
                return i;
        return -1;
    }
    void Clear() {
        std::lock_guard lock(m_lock);
        m_lines.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

} // namespace testsupport
