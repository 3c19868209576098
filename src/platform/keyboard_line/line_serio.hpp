// The keyboard line as a raw port: the kernel's serio_raw driver takes the
// keyboard port (serio0) from the keyboard driver for the run, and
// /dev/serio_rawN carries bytes straight to and from the wire. A setting is
// 0xF3, wait for the acknowledgement (0xFA; 0xFE asks for the byte again),
// the parameter, wait again. Keys come back as scan codes: set 1 when the
// controller translates (the port's id/type is 06), set 2 when not (01).
//
// While the port is taken the console has no keyboard, so it goes back to
// the keyboard driver on every way out: close(), the destructor, and
// serio_emergency_restore() from a signal handler. After a crash,
// `--restore-keyboard` (restore_keyboard below) gives it back by hand.
//
// Needs root (the port's drvctl file in sysfs).
#pragma once

#include "keyboard_line.hpp"
#include "scancodes.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Gives a port (default serio0) back to the keyboard driver. The text says
// what happened, for the user.
struct RestoreOutcome {
    bool ok;
    std::string message;
};
RestoreOutcome restore_keyboard(const std::optional<std::string>& port = std::nullopt);

// Async-signal-safe: gives the port an open SerioLine holds back to the
// keyboard driver (open, write, close on a path worked out beforehand).
// Does nothing when no port is taken. Register it with on_emergency().
void serio_emergency_restore() noexcept;

class SerioLine final : public KeyboardLine {
public:
    // The line's one policy for bytes that do not get through:
    // - a byte waits ACK_TIMEOUT_MS for its acknowledgement (0xFA): a
    //   keyboard answers within 20 ms, and ten times that covers a busy
    //   controller;
    // - a resend request (0xFE) or an error (0xFC) in its place sends the
    //   same byte again, up to MAX_RESENDS times: the keyboard saw it garbled
    //   and asks for it, and three garbled in a row is no passing noise;
    // - a setting whose byte got neither is sent once more whole, from its
    //   0xF3: the keyboard may be waiting for a parameter after a lost
    //   acknowledgement, and a fresh 0xF3 brings it back in step; the second
    //   time the line counts as dead;
    // - 0xAA (self-test passed: the keyboard was reset) once settings have
    //   gone out ends the run, since the touchpad has left its loading mode;
    //   before that, and 0xFC outside a reply, it is a line event and no key;
    // - once settings have gone out, a wait for the touchpad's letters ends
    //   after ANSWER_BOUND_MS: it types within milliseconds of a frame's end,
    //   and 5 s is far above that; the wait for Shift + Load has no bound.
    static constexpr int ACK_TIMEOUT_MS = 200;
    static constexpr int MAX_RESENDS = 3;
    static constexpr int ANSWER_BOUND_MS = 5000;
    // A setting is two bytes, each waiting for its acknowledgement: on a
    // real PS/2 line that round trip takes 7 to 9 ms for the pair.
    static constexpr std::chrono::microseconds SETTING_FASTEST{7000};
    static constexpr std::chrono::microseconds SETTING_SLOWEST{9000};

    // Takes the keyboard port `port` (default serio0) for the run. Empty,
    // with `error` set (what went wrong and what to do, for the user), when
    // that fails; the port is back with the keyboard driver then.
    static std::unique_ptr<SerioLine> open(const std::optional<std::string>& port,
                                           std::string& error);

    // A line over an open file descriptor that is not a kernel port (a
    // socket whose far end plays the keyboard, in tests): nothing to take or
    // give back, scan codes of `set`.
    static std::unique_ptr<SerioLine> adopt(int fd, int set, std::string name);

    ~SerioLine() override;

    void set_typematic(std::uint8_t parameter) override;
    std::optional<std::uint8_t> read_key() override;
    std::string describe() const override;
    std::optional<SettingPace> setting_pace() const override {
        return SettingPace{SETTING_FASTEST, SETTING_SLOWEST};
    }
    void close() override;

    // The line has stopped working: no acknowledgement, or the port was
    // taken away. From then on set_typematic does nothing and read_key gives
    // std::nullopt (so a tool waiting for letters stops waiting); failure()
    // says why, for the status line.
    bool failed() const { return !failure_.empty(); }
    std::string failure() const override { return failure_; }

    int scancode_set() const { return decoder_.set(); }

private:
    SerioLine(int fd, std::string port, std::string node, int set, bool owns_port);
    enum class Reply { ack, resend, none, dead };
    bool send_setting(std::uint8_t parameter);
    Reply send_byte(std::uint8_t byte);
    bool take_bytes(int timeout_ms, bool want_reply, Reply& reply);
    void fail(std::string why);

    int fd_;
    std::string port_;
    std::string node_;
    bool owns_port_; // the port goes back to the keyboard driver at close
    ScancodeDecoder decoder_;
    std::deque<std::uint8_t> raw_;  // bytes read from the port, not looked at yet
    std::deque<std::uint8_t> keys_; // keystrokes not read yet
    std::string failure_;
    bool sending_ = false; // a setting has gone out: the touchpad is loading
};

} // namespace platform
