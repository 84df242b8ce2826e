"""Packs a folder into a zip archive whose bytes depend on the folder's
names, contents and modes alone, so that a package built twice from the same
inputs is the same archive:

    python pack_zip.py ARCHIVE FOLDER

Entries in sorted order of their names (each folder before what it holds),
files deflated, folders as entries of their own ("name/"), every entry dated
SOURCE_DATE_EPOCH when that is set (1980-01-01 at the earliest, as a zip
time can be no earlier) and 1980-01-01 00:00:00 otherwise, in UTC. The
archive is written beside its target and renamed over it."""
import os
import shutil
import stat
import sys
import time
import zipfile

_EARLIEST = 315532800  # 1980-01-01T00:00:00Z


def _date_time():
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    seconds = max(int(epoch), _EARLIEST) if epoch.strip().isdigit() else _EARLIEST
    return time.gmtime(seconds)[:6]


def _names(folder):
    out = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        out.append(root)
        out.extend(os.path.join(root, f) for f in sorted(files))
    return sorted(out, key=lambda p: p.split(os.sep))


def pack(archive, folder):
    date_time = _date_time()
    partial = archive + ".partial"
    with zipfile.ZipFile(partial, "w") as z:
        for path in _names(folder):
            st = os.stat(path)
            is_dir = stat.S_ISDIR(st.st_mode)
            if not is_dir and not stat.S_ISREG(st.st_mode):
                continue
            info = zipfile.ZipInfo(path.replace(os.sep, "/") + ("/" if is_dir else ""), date_time)
            info.create_system = 3
            info.external_attr = (st.st_mode & 0xFFFF) << 16 | (0x10 if is_dir else 0)
            if is_dir:
                z.writestr(info, b"")
                continue
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f, z.open(info, "w", force_zip64=st.st_size >= zipfile.ZIP64_LIMIT) as out:
                shutil.copyfileobj(f, out, 1 << 20)
    os.replace(partial, archive)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: pack_zip.py ARCHIVE FOLDER")
    pack(sys.argv[1], sys.argv[2])
