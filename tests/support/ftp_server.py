#!/usr/bin/python3
"""An FTP server for tests (pyftpdlib) on 127.0.0.1, serving one folder read-only.

Run it with /usr/bin/python3, the interpreter that has pyftpdlib. Passive and active mode both
work; the server binds 127.0.0.1 only.
"""
import argparse
import logging

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--user")
    ap.add_argument("--password")
    ap.add_argument("--anonymous", action="store_true")
    args = ap.parse_args()

    logging.basicConfig(level=logging.INFO)
    auth = DummyAuthorizer()
    if args.user:
        auth.add_user(args.user, args.password, args.root, perm="elr")
    if args.anonymous:
        auth.add_anonymous(args.root, perm="elr")

    class Handler(FTPHandler):
        authorizer = auth
        # Active mode connects back to the client's loopback address.
        permit_foreign_addresses = False
        passive_ports = None
        # Refused logins answer at once; tests try several.
        auth_failed_timeout = 0.05

    server = FTPServer(("127.0.0.1", args.port), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
