// The wire to the acquisition server: a socket is taken for the server only
// when its listener runs as the expected user.
#include <gtest/gtest.h>

#include <string>

#include "devices/zorvclient/ZorvWire.h"

TEST(ZorvWire, TheServerSocketCountsOnlyWhenItsListenerIsTheExpectedUser)
{
    const char* scratch = std::getenv("MORVEXA_TEST_SCRATCH");
    const std::string path =
        std::string(scratch && *scratch ? scratch : "/tmp") + "/zorvwire-" + std::to_string(::getpid());
    sockaddr_un addr{};
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    ::unlink(path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    const struct {
        uid_t expected;
        bool connects;
    } cases[] = {
        {::getuid(), true},
        {::getuid() + 1, false},  // a socket planted by another user
    };
    for (const auto& c : cases) {
        const int fd = zorvwire::ConnectUnix(path, c.expected);
        EXPECT_EQ(fd >= 0, c.connects) << "expected user " << c.expected;
        if (fd >= 0)
            ::close(fd);
    }
    const int own = zorvwire::ConnectUnix(path);  // this process's user by default
    EXPECT_GE(own, 0);
    if (own >= 0)
        ::close(own);
    EXPECT_EQ(zorvwire::ConnectUnix(path + "-none"), -1);
    ::close(listener);
    ::unlink(path.c_str());
}
