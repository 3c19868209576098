#include "run_tool.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TKLDR_BINARY
#error "TKLDR_BINARY names the tool under test"
#endif

namespace test {

Folder::Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tkldr-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

Folder::~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void Folder::write(const std::string& name, const std::string& bytes) const {
    std::ofstream file(path_ / name, std::ios::binary);
    file << bytes;
}

void Folder::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    write(name, std::string(bytes.begin(), bytes.end()));
}

std::vector<std::uint8_t> Folder::read(const std::string& name) const {
    std::ifstream file(path_ / name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

std::string Folder::read_text(const std::string& name) const {
    std::vector<std::uint8_t> bytes = read(name);
    return std::string(bytes.begin(), bytes.end());
}

bool Folder::exists(const std::string& name) const {
    return std::filesystem::exists(path_ / name);
}

Outcome run_tool(const Folder& folder, const std::vector<std::string>& arguments,
                 const std::string& input) {
    folder.write(".stdin", input);
    std::string out_path = (folder / ".stdout").string();
    std::string err_path = (folder / ".stderr").string();
    std::string in_path = (folder / ".stdin").string();

    pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.path().c_str()) != 0) ::_exit(126);
        int in = ::open(in_path.c_str(), O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(TKLDR_BINARY));
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(TKLDR_BINARY, argv.data());
        ::_exit(127);
    }
    int raw = 0;
    ::waitpid(child, &raw, 0);
    Outcome outcome;
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = folder.read_text(".stdout");
    outcome.err = folder.read_text(".stderr");
    return outcome;
}

std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string hex(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
    std::string text;
    char cell[4];
    for (std::size_t i = from; i < bytes.size() && i - from < count; ++i) {
        std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
        if (!text.empty()) text += ' ';
        text += cell;
    }
    return text;
}

} // namespace test
