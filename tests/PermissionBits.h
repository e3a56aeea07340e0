#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorler::test
{

// Permission bits hold for the calling thread while the object lives, also when the tests run as
// root: root's power to write past them is given up in that thread alone, and taken back after. A
// folder whose mode allows no writing then refuses a new file as it would for any user.
class ScopedPermissionBitsHold
{
public:
    ScopedPermissionBitsHold()
    {
        if (::syscall (SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] { saved[0], saved[1] };
        for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        active = ::syscall (SYS_capset, &header, reduced) == 0;
    }

    ~ScopedPermissionBitsHold()
    {
        if (active)
            ::syscall (SYS_capset, &header, saved);
    }

    ScopedPermissionBitsHold (const ScopedPermissionBitsHold&) = delete;
    ScopedPermissionBitsHold& operator= (const ScopedPermissionBitsHold&) = delete;

    bool isActive() const noexcept { return active; }

private:
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved[2] {};
    bool active = false;
};

} // namespace quorler::test
