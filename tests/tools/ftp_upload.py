#!/usr/bin/python3
"""A real FTP client for the backup helper's tests: Python's ftplib.

usage: ftp_upload.py HOST PORT SOURCE REMOTE=LOCAL ...

Connects from the address SOURCE, logs in, uploads each LOCAL file under the
name REMOTE (binary, passive mode) and quits. Prints one line per upload,
"REMOTE CODE" with the server's reply code, or "connect WHAT" when the
connection or the log-in fails (WHAT: the reply code or the error's name).
"""
import ftplib
import sys


def code_of(error):
    text = str(error)
    return text[:3] if text[:3].isdigit() else type(error).__name__


def main():
    host, port, source = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    ftp = ftplib.FTP(timeout=10)
    try:
        ftp.connect(host, port, source_address=(source, 0))
        ftp.login("vocantra", "backup")
    except (ftplib.Error, OSError, EOFError) as e:
        print("connect", code_of(e), flush=True)
        return
    for pair in sys.argv[4:]:
        remote, local = pair.split("=", 1)
        try:
            with open(local, "rb") as f:
                reply = ftp.storbinary("STOR " + remote, f)
            print(remote, reply[:3], flush=True)
        except (ftplib.Error, OSError, EOFError) as e:
            print(remote, code_of(e), flush=True)
    try:
        ftp.quit()
    except (ftplib.Error, OSError, EOFError):
        pass


if __name__ == "__main__":
    main()
