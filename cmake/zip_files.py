"""Writes a ZIP of the files named, in the order named, every entry dated as
given and with the same modes wherever it is built: no owner, no access or
change times, nothing else from the file system but the bytes.

    python3 zip_files.py OUT.zip "YYYY-MM-DD HH:MM:SS UTC" FILE...
"""
import sys
import time
import zipfile


def main(argv):
    out, date, files = argv[1], argv[2], argv[3:]
    stamp = time.strptime(date, "%Y-%m-%d %H:%M:%S UTC")[:6]
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name in files:
            entry = zipfile.ZipInfo(name, date_time=stamp)
            entry.create_system = 3  # Unix, so that the modes below apply
            entry.external_attr = 0o100644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(name, "rb") as source:
                archive.writestr(entry, source.read())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
