// Runs the built tkldr as a user would, in a folder of the test's own, and
// gives back what it printed and its exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

struct Outcome {
    int status = -1; // exit status; -1 when it did not exit, which fails the test
    std::string out; // standard output
    std::string err; // standard error
};

// A fresh, empty folder below the system's temporary folder, removed again
// when the object goes.
class Folder {
public:
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const std::string& bytes) const;
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    std::vector<std::uint8_t> read(const std::string& name) const;
    std::string read_text(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Runs tkldr with `arguments` in `folder`, standard input from `input`
// (a file, so that it ends where the bytes end), and its history kept in
// the folder's .state (XDG_STATE_HOME). A child that cannot be
// set up, or that dies of a signal, fails the calling test.
Outcome run_tool(const Folder& folder, const std::vector<std::string>& arguments,
                 const std::string& input = "");

// A stencil's lines joined with carriage return and line feed, each line ended.
std::string crlf_lines(const std::vector<std::string>& lines);

// Hex dump "FF 1C FC" of a byte range, for readable comparisons.
std::string hex(const std::vector<std::uint8_t>& bytes, std::size_t from = 0,
                std::size_t count = static_cast<std::size_t>(-1));

} // namespace test
