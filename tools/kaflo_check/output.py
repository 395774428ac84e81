"""The converted file, by the rule of kaflo-make's and kaflo-render's
outputs (src/pc/output_file.h): nothing is lost that the user did not ask
to replace.

- A new file, or a regular file with no other link, is written to a
  temporary file in its folder and renamed over it once whole: a run that
  fails leaves an older file as it was. The replaced file keeps its mode,
  and its owner and group where the user may set them; a symlink stays.
- A regular file with other hard links is emptied at the first write and
  written in place, so that the links stay.
- A device, a fifo, a socket or an open descriptor's file (/dev/stdout) is
  written into, never replaced; a folder is refused.
- An output that is one of the inputs (the same device and inode) is
  refused before anything is read.

The temporary file has no name (O_TMPFILE) where the file system takes it,
so that a killed writer leaves nothing; elsewhere it is .NAME.kaflo-XXXXXX,
held by a lock while its writer lives, and the next write to NAME removes
one nobody holds."""

import errno
import fcntl
import os
import secrets
import socket
import stat
import string

MARK = ".kaflo-"
SUFFIX_SIZE = 6
LETTERS = string.ascii_letters + string.digits
PROC_FDS = "/proc/self/fd"


class OutputError(Exception):
    """ "name: what", for one line on stderr."""


class OutputIsInput(OutputError):
    def __init__(self, output, input_name):
        super().__init__(f"{output}: the same file as the input {input_name}")


def failed(name, what, error):
    return OutputError(f"{name}: {what}: {os.strerror(error)}")


def refuse_inputs(st, shown, inputs):
    """Raises OutputIsInput when the file of st is one of inputs (names, or
    None for standard input); a character device, read and written apart,
    may be both."""
    if stat.S_ISCHR(st.st_mode):
        return
    for name in inputs:
        try:
            other = os.fstat(0) if name is None else os.stat(name)
        except OSError:
            continue
        if (other.st_dev, other.st_ino) == (st.st_dev, st.st_ino):
            raise OutputIsInput(shown, "standard input" if name is None else name)


def names_a_descriptor(path):
    return path.startswith(("/dev/std", "/dev/fd/", "/proc/"))


def temp_prefix(name):
    return f".{name}{MARK}"


def remove_abandoned(folder, name):
    """Removes folder's temporary files for the output name whose writers
    are gone: those nobody holds a lock on."""
    prefix = temp_prefix(name)
    try:
        entries = os.listdir(folder or ".")
    except OSError:
        return
    for entry in entries:
        if entry.startswith(prefix) and len(entry) == len(prefix) + SUFFIX_SIZE:
            remove_if_abandoned(os.path.join(folder, entry))


def remove_if_abandoned(path):
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        if still_named(fd, path):
            os.unlink(path)
    except OSError:
        pass  # held: its writer is at work
    finally:
        os.close(fd)


def still_named(fd, path):
    try:
        held, named = os.fstat(fd), os.lstat(path)
    except OSError:
        return False
    return (held.st_dev, held.st_ino) == (named.st_dev, named.st_ino)


class TempFile:
    """The temporary file in folder for the output file called name."""

    def __init__(self, folder, name, shown):
        self.folder, self.shown = folder, shown
        self.prefix = temp_prefix(name)
        self.name = None  # while it has none
        remove_abandoned(folder, name)
        self.fd = self.open_unnamed()
        if self.fd is None:
            self.fd = self.open_named()

    def fresh_name(self):
        suffix = "".join(secrets.choice(LETTERS) for _ in range(SUFFIX_SIZE))
        return os.path.join(self.folder, self.prefix + suffix)

    def open_unnamed(self):
        if not os.path.isdir(PROC_FDS) or not hasattr(os, "O_TMPFILE"):
            return None
        try:
            fd = os.open(self.folder or ".", os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC, 0o600)
        except OSError:
            return None  # the named one tells why, or works
        fcntl.flock(fd, fcntl.LOCK_EX)  # for the moment it has a name
        return fd

    def open_named(self):
        for _ in range(100):
            name = self.fresh_name()
            try:
                fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600)
            except FileExistsError:
                continue
            except OSError as e:
                raise failed(self.shown, "cannot be written", e.errno) from None
            fcntl.flock(fd, fcntl.LOCK_EX)
            if still_named(fd, name):
                self.name = name
                return fd
            os.close(fd)
        raise failed(self.shown, "cannot be written", errno.EEXIST)

    def link_unnamed(self):
        for _ in range(100):
            name = self.fresh_name()
            try:
                # linkat(2) through the /proc link, told to follow it (a
                # plain link(2) would link the link).
                proc = os.open(PROC_FDS, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
                try:
                    os.link(str(self.fd), name, src_dir_fd=proc, follow_symlinks=True)
                finally:
                    os.close(proc)
            except FileExistsError:
                continue
            except OSError as e:
                raise failed(self.shown, "cannot be written", e.errno) from None
            self.name = name
            return
        raise failed(self.shown, "cannot be written", errno.EEXIST)

    def put_in_place(self, target):
        if self.name is None:
            self.link_unnamed()
        try:
            os.replace(self.name, target)
        except OSError as e:
            raise failed(self.shown, "cannot be written", e.errno) from None
        self.name = None
        os.close(self.fd)  # the lock kept the name from being taken until now
        self.fd = None

    def discard(self):
        if self.name is not None:
            os.unlink(self.name)
            self.name = None
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def keep_mode_and_owner(fd, old):
    mode = stat.S_IMODE(old.st_mode)
    try:
        os.fchown(fd, old.st_uid, old.st_gid)
    except OSError:
        mode &= ~stat.S_ISUID
        try:
            os.fchown(fd, -1, old.st_gid)
        except OSError:
            mode &= ~stat.S_ISGID
    os.fchmod(fd, mode)


def give_new_file_mode(fd):
    mask = os.umask(0)
    os.umask(mask)
    os.fchmod(fd, 0o666 & ~mask)


def connect(path):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        sock.connect(path)
    except OSError:
        sock.close()
        raise
    return sock.detach()


class Output:
    """Opens name ("-": standard output) for a program that reads inputs
    (None for standard input). Use it as a context manager: an output not
    committed is not put in place."""

    def __init__(self, name, inputs):
        self.shown = "standard output" if name == "-" else name
        self.temp = None
        self.replaced = None  # the stat of the file replaced
        self.target = name
        self.truncate_first = False
        self.own_fd = True
        if name == "-":
            self.fd, self.own_fd = 1, False
            refuse_inputs(os.fstat(1), self.shown, inputs)
        else:
            self.open_name(name, inputs)

    def open_name(self, name, inputs):
        try:
            st = os.stat(name)
        except FileNotFoundError:
            if not name or name.endswith("/"):
                raise OutputError(f"{name}: not a file name") from None
            self.start_replacing(name)
            return
        except OSError as e:
            raise failed(name, "cannot be written", e.errno) from None
        if stat.S_ISDIR(st.st_mode):
            raise OutputError(f"{name}: {os.strerror(errno.EISDIR)}")
        refuse_inputs(st, name, inputs)
        if stat.S_ISREG(st.st_mode) and not names_a_descriptor(name) and st.st_nlink == 1:
            self.replaced = st
            self.start_replacing(os.path.realpath(name) if os.path.islink(name) else name)
            return
        self.open_into(name, st)

    def start_replacing(self, target):
        self.target = target
        folder = os.path.dirname(target)
        self.temp = TempFile(folder, os.path.basename(target), self.shown)
        self.fd, self.own_fd = self.temp.fd, False

    def open_into(self, name, st):
        try:
            if stat.S_ISSOCK(st.st_mode):
                self.fd = connect(name)
                return
            flags = os.O_WRONLY | os.O_NOCTTY | os.O_CLOEXEC
            if stat.S_ISREG(st.st_mode) and names_a_descriptor(name):
                flags |= os.O_APPEND
            self.fd = os.open(name, flags)
        except OSError as e:
            raise failed(name, "cannot be written", e.errno) from None
        self.truncate_first = stat.S_ISREG(st.st_mode) and not names_a_descriptor(name)

    def begin_writing(self):
        if self.truncate_first:
            self.truncate_first = False
            try:
                os.ftruncate(self.fd, 0)
            except OSError as e:
                raise failed(self.shown, "write error", e.errno) from None

    def write(self, data):
        if not data:
            return
        self.begin_writing()
        view = memoryview(data)
        while view:
            try:
                view = view[os.write(self.fd, view):]
            except InterruptedError:
                continue
            except OSError as e:
                raise failed(self.shown, "write error", e.errno) from None

    def commit(self):
        self.begin_writing()  # an empty output empties the file too
        if self.temp is None:
            self.close()
            return
        try:
            if self.replaced is not None:
                keep_mode_and_owner(self.fd, self.replaced)
            else:
                give_new_file_mode(self.fd)
        except OSError as e:
            raise failed(self.shown, "write error", e.errno) from None
        self.temp.put_in_place(self.target)
        self.temp, self.fd = None, None

    def close(self):
        if self.own_fd and self.fd is not None:
            fd, self.fd = self.fd, None
            try:
                os.close(fd)
            except OSError as e:
                raise failed(self.shown, "write error", e.errno) from None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.temp is not None:
            self.temp.discard()
            self.temp = None
        if self.own_fd and self.fd is not None:
            os.close(self.fd)
            self.fd = None
