"""Shared pieces of the Python load generators in bench/."""


def status_mib(pid, field="VmRSS"):
    """A memory figure of /proc/PID/status (VmRSS, VmHWM, ...) in MiB."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return float("nan")
