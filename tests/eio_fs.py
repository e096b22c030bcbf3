#!/usr/bin/python3
# A read-only file system whose reads fail past a given offset, as a failing
# disk or network share does: `eio_fs.py SOURCE LIMIT MOUNT` shows each file
# of the directory SOURCE under MOUNT, and a read that reaches past LIMIT
# fails with EIO. Runs in the foreground until unmounted.
import errno
import os
import stat
import sys

from fusepy import FUSE, FuseOSError, Operations


class FailingFiles(Operations):
    def __init__(self, source, limit):
        self.files = {}
        for name in os.listdir(source):
            with open(os.path.join(source, name), "rb") as f:
                self.files["/" + name] = f.read()
        self.limit = limit

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        if path in self.files:
            return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1,
                    "st_size": len(self.files[path])}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", ".."] + [name[1:] for name in self.files]

    def open(self, path, flags):
        if path not in self.files:
            raise FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        data = self.files[path]
        end = min(offset + size, len(data))
        # The whole read fails: a short one would count as the file's end.
        if end > self.limit:
            raise FuseOSError(errno.EIO)
        return data[offset:end]


if __name__ == "__main__":
    source, limit, mount = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    FUSE(FailingFiles(source, limit), mount, foreground=True, ro=True,
         nothreads=True)
