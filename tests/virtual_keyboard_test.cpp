// The virtual keyboard of --press where uinput cannot be had: the error
// names the fix. (Where it can, the QEMU test types through it.)
#include "platform/virtual_keyboard.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(VirtualKeyboard, WithoutTheUinputNodeTheErrorSaysToLoadTheModule) {
    std::string error;
    const int keys[] = {30};
    EXPECT_EQ(platform::VirtualKeyboard::create("t", keys, error, "/nonexistent/uinput"), nullptr);
    EXPECT_EQ(error, "cannot open /nonexistent/uinput: No such file or directory; load the uinput "
                     "module (sudo modprobe uinput)");
}

TEST(VirtualKeyboard, ANodeThatIsNoUinputRefusesTheKeyboard) {
    std::string error;
    const int keys[] = {30};
    EXPECT_EQ(platform::VirtualKeyboard::create("t", keys, error, "/dev/null"), nullptr);
    EXPECT_EQ(error.rfind("/dev/null refused the new keyboard: ", 0), 0u) << error;
}
