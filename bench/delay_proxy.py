#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that plays a link with latency, for the benchmarks.

    delay_proxy.py --target HOST:PORT [--delay-ms D] [--cut-after N [--cut-path PATH]]
                   [--log FILE]

Listens on a free loopback port, prints that port on its first line of output and forwards
every connection to HOST:PORT. Each chunk read from either side is written to the other D ms
(default 20) after it arrived, in order, without capping the throughput: a latency pipe of D ms
each way. A new connection pays one round trip more before its first bytes reach the server,
as a TCP handshake over such a link would.

--cut-after N closes the first connection after N bytes have gone from the server to the
client, as a link that breaks would (the client sees the connection end early). With
--cut-path PATH it is the first connection that asks for PATH ("GET PATH ") instead, counted
from that request. Only one connection is ever cut.

--log FILE gets a line per connection when it ends: "conn ID s2c BYTES c2s BYTES [cut]".
Stop it with SIGTERM (by its pid). Python's standard library only.
"""

import argparse
import asyncio
import collections
import signal
import socket
import sys
import time

CHUNK = 256 * 1024
MAX_QUEUED = 64 << 20  # bytes read ahead of the delay per direction; reading waits beyond


class Pipe:
    """One direction: chunks with the time each arrived, written D ms later."""

    def __init__(self, delay, initial_delay=0.0):
        self.delay = delay
        self.initial_delay = initial_delay
        self.chunks = collections.deque()
        self.queued = 0
        self.more = asyncio.Event()
        self.room = asyncio.Event()
        self.room.set()
        self.eof = False
        self.bytes = 0


class Cut:
    def __init__(self, after, path):
        self.after = after
        self.path = path.encode() if path else None
        self.used = after is None


class Connection:
    next_id = 1

    def __init__(self, args, cut, log):
        self.id = Connection.next_id
        Connection.next_id += 1
        self.args = args
        self.cut = cut
        self.log = log
        self.cut_here = False
        self.cut_left = None
        self.was_cut = False
        self.closed = asyncio.Event()
        self.directions_done = 0

    def arm_cut_if(self, data):
        if self.cut.used:
            return
        if self.cut.path is None or (b"GET " + self.cut.path + b" ") in data:
            self.cut.used = True
            self.cut_here = True
            self.cut_left = self.cut.after

    async def run(self, client_reader, client_writer):
        host, port = self.args.target.rsplit(":", 1)
        try:
            server_reader, server_writer = await asyncio.open_connection(host, int(port))
        except OSError as e:
            print(f"delay_proxy: cannot reach {self.args.target}: {e}", file=sys.stderr)
            client_writer.close()
            return
        for w in (client_writer, server_writer):
            sock = w.get_extra_info("socket")
            if sock is not None:
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        d = self.args.delay_ms / 1000.0
        up = Pipe(d, initial_delay=2 * d)  # the handshake's round trip
        down = Pipe(d)
        if self.cut.path is None:
            self.arm_cut_if(b"")
        tasks = [
            asyncio.create_task(self.read(client_reader, up, upstream=True)),
            asyncio.create_task(self.write(up, server_writer, upstream=True)),
            asyncio.create_task(self.read(server_reader, down, upstream=False)),
            asyncio.create_task(self.write(down, client_writer, upstream=False)),
        ]
        await self.closed.wait()
        for t in tasks:
            t.cancel()
        for w in (client_writer, server_writer):
            try:
                w.transport.abort() if self.was_cut else w.close()
            except Exception:
                pass
        if self.log:
            with open(self.log, "a") as f:
                f.write(f"conn {self.id} s2c {down.bytes} c2s {up.bytes}"
                        f"{' cut' if self.was_cut else ''}\n")

    async def read(self, reader, pipe, upstream):
        try:
            while True:
                await pipe.room.wait()
                data = await reader.read(CHUNK)
                if not data:
                    break
                if upstream:
                    self.arm_cut_if(data)
                pipe.chunks.append((time.monotonic(), data))
                pipe.queued += len(data)
                if pipe.queued >= MAX_QUEUED:
                    pipe.room.clear()
                pipe.more.set()
        except (ConnectionError, OSError):
            pass
        pipe.eof = True
        pipe.more.set()

    async def write(self, pipe, writer, upstream):
        try:
            if pipe.initial_delay:
                await asyncio.sleep(pipe.initial_delay)
            while True:
                if not pipe.chunks:
                    if pipe.eof:
                        break
                    pipe.more.clear()
                    await pipe.more.wait()
                    continue
                arrived, data = pipe.chunks.popleft()
                pipe.queued -= len(data)
                if pipe.queued < MAX_QUEUED:
                    pipe.room.set()
                wait = arrived + pipe.delay - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not upstream and self.cut_here:
                    if len(data) >= self.cut_left:
                        data = data[: self.cut_left]
                        writer.write(data)
                        pipe.bytes += len(data)
                        await writer.drain()
                        self.was_cut = True
                        self.closed.set()
                        return
                    self.cut_left -= len(data)
                writer.write(data)
                pipe.bytes += len(data)
                await writer.drain()
            if writer.can_write_eof():
                writer.write_eof()
        except (ConnectionError, OSError):
            self.closed.set()
            return
        # Both directions done: the connection ends.
        self.directions_done += 1
        if self.directions_done == 2:
            self.closed.set()


async def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--target", required=True, help="HOST:PORT to forward to")
    p.add_argument("--delay-ms", type=float, default=20.0, help="added each way (default 20)")
    p.add_argument("--cut-after", type=int, default=None, help="bytes before the cut")
    p.add_argument("--cut-path", default=None, help="cut the first request for this path")
    p.add_argument("--log", default=None, help="a line per connection when it ends")
    args = p.parse_args()
    cut = Cut(args.cut_after, args.cut_path)

    async def handle(reader, writer):
        await Connection(args, cut, args.log).run(reader, writer)

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    async with server:
        await stop.wait()


if __name__ == "__main__":
    asyncio.run(main())
