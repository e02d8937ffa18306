"""Output folders as others left them: another user's folder with links planted in it, a full
disk, temporaries of a killed run. Shared by the snapshot and clip tests."""
import contextlib
import hashlib
import os
import resource
import signal
import subprocess
import time

NOBODY = 65534


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def as_other_user(*command):
    """Runs command as another user (nobody) when the test runs as root; else as this user,
    which plants the same links."""
    prefix = []
    if os.geteuid() == 0:
        prefix = ["setpriv", "--reuid", str(NOBODY), "--regid", str(NOBODY), "--clear-groups"]
    subprocess.run(prefix + list(command), check=True)


def foreign_folder(parent, name="shared"):
    """A folder another user owns and may write in (no sticky bit: the kernel's link
    protection does not apply, whatever the sysctl says)."""
    os.chmod(parent, 0o755)
    folder = os.path.join(parent, name)
    os.mkdir(folder)
    os.chmod(folder, 0o777)
    if os.geteuid() == 0:
        os.chown(folder, NOBODY, NOBODY)
        os.chmod(folder, 0o755)
    return folder


def plant_links(folder, names, target):
    for name in names:
        as_other_user("ln", "-s", target, os.path.join(folder, name))


def backdate(path, seconds=600):
    then = time.time() - seconds
    os.utime(path, (then, then), follow_symlinks=False)


@contextlib.contextmanager
def full_disk(folder, size_kb):
    """A size_kb tmpfs mounted on folder when the test runs as root; else a file size limit
    stands in (yielded: a preexec_fn for the program, or None)."""
    mounted = os.geteuid() == 0 and subprocess.run(
        ["mount", "-t", "tmpfs", "-o", f"size={size_kb}k", "tmpfs", folder],
        capture_output=True).returncode == 0

    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size_kb * 1024, size_kb * 1024))
    try:
        yield None if mounted else limit
    finally:
        if mounted:
            subprocess.run(["umount", folder], check=True)
