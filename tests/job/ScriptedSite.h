#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// A loopback site whose answers are scripted byte for byte per request path, for the job tests. The
// n-th request to a path gets the n-th scripted answer, the last one repeating; a path without answers
// gets a 404. Every connection carries one request and is closed after its answer.
class ScriptedSite {
public:
    ScriptedSite();  // listens on 127.0.0.1, any free port, and serves on a thread of its own
    ~ScriptedSite(); // stops serving and joins its thread
    ScriptedSite(const ScriptedSite&) = delete;
    ScriptedSite& operator=(const ScriptedSite&) = delete;

    std::u16string host() const; // "127.0.0.1:<port>"

    // Raw answer bytes (status line, fields, body) for the requests to path, in order.
    void answer(const std::string& path, std::vector<std::string> answers);
    // Requests to path are read and then left unanswered until release (or for ever).
    void hold(const std::string& path);
    void release(const std::string& path);

    // Requests to path received so far (held ones included).
    std::size_t requests(const std::string& path) const;

    // A complete answer: status line, Content-Type, Content-Length, "Connection: close", and body.
    static std::string page(const std::string& statusLine, const std::string& contentType,
                            const std::string& body);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
