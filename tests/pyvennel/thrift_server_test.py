"""The scoring packages' Thrift TCP server on loopback: idle and slow clients
hold no slot a call needs nor a connection a new client needs, and are cut
at the idle and request limits; the owner's calls past the caps wait in
line, and a call the server does not serve is answered with an error.

    python3 thrift_server_test.py PATH/TO/vennel/thrift_server.py
"""
import importlib.util
import select
import socket
import sys
import threading
import time
import unittest

from thrift.protocol import TBinaryProtocol
from thrift.Thrift import TMessageType, TType
from thrift.transport import TSocket, TTransport

_spec = importlib.util.spec_from_file_location("thrift_server", sys.argv[1])
thrift_server = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(thrift_server)


class Echo:
    """Answers every call with an empty reply of its name; a call "hold" is
    answered once `release` is set, a call "slow" after 20 ms."""

    def __init__(self):
        self.release = threading.Event()
        self.handled = []

    def process(self, iprot, oprot):
        name, _, seqid = iprot.readMessageBegin()
        iprot.skip(TType.STRUCT)
        iprot.readMessageEnd()
        self.handled.append(name)
        if name == "hold":
            self.release.wait(10)
        elif name == "slow":
            time.sleep(0.02)
        oprot.writeMessageBegin(name, TMessageType.REPLY, seqid)
        oprot.writeStructBegin("reply")
        oprot.writeFieldStop()
        oprot.writeStructEnd()
        oprot.writeMessageEnd()
        oprot.trans.flush()


def call_bytes(name):
    buf = TTransport.TMemoryBuffer()
    p = TBinaryProtocol.TBinaryProtocol(buf)
    p.writeMessageBegin(name, TMessageType.CALL, 1)
    p.writeStructBegin("args")
    p.writeFieldStop()
    p.writeStructEnd()
    p.writeMessageEnd()
    return buf.getvalue()


class Users:
    """Which user a connection's client is, by its port: connections from
    `other()` are another user's, all others the server's own (every local
    user connects from the same loopback address)."""

    def __init__(self):
        self.other_ports = set()

    def other(self, port):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        self.other_ports.add(s.getsockname()[1])
        s.connect(("127.0.0.1", port))
        s.settimeout(10)
        return s

    def is_own_user(self, handle):
        return handle.getpeername()[1] not in self.other_ports


def start(echo=None, users=None, **limits):
    transport = TSocket.TServerSocket(host="127.0.0.1", port=0)
    server = thrift_server.CappedThreadedServer(echo or Echo(), transport, TTransport.TBufferedTransportFactory(),
                                                TBinaryProtocol.TBinaryProtocolFactory(),
                                                is_own_user=(users or Users()).is_own_user, **limits)
    threading.Thread(target=server.serve, daemon=True).start()
    # The transport makes its socket before it binds and listens on it: the
    # port is known once the socket accepts connections.
    for _ in range(100):
        handle = transport.handle
        if handle is not None and handle.getsockopt(socket.SOL_SOCKET, socket.SO_ACCEPTCONN):
            return handle.getsockname()[1]
        time.sleep(0.05)
    raise RuntimeError("the server did not listen")


def connect(port, source="127.0.0.1"):
    s = socket.socket()
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    s.settimeout(10)
    return s


def answer(s):
    """What the server sends before it stops for 10 s or closes; b"" when it closed first."""
    try:
        return s.recv(4096)
    except (ConnectionResetError, socket.timeout):
        return b""


def burst(port, clients, calls):
    """The answers of `clients` connections that start together, each making
    `calls` "slow" calls one after another."""
    answers = []
    ready = threading.Barrier(clients)

    def client():
        c = connect(port)
        ready.wait()
        for _ in range(calls):
            c.sendall(call_bytes("slow"))
            answers.append(answer(c))
        c.close()

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return answers


class CappedThreadedServerTest(unittest.TestCase):
    def test_a_call_is_answered_while_100_slow_clients_hold_connections(self):
        port = start(idle_limit=30, request_limit=30)
        call = call_bytes("ping")
        # Of the holder's own address: 90 idle, 10 in a call they never finish.
        slow = [connect(port) for _ in range(100)]
        for i, s in enumerate(slow):
            if i % 10 == 0:
                s.sendall(call[:5])
        time.sleep(0.2)
        for _ in range(3):
            c = connect(port)
            c.sendall(call)
            self.assertIn(b"ping", answer(c))
            # The kept connection answers again.
            c.sendall(call)
            self.assertIn(b"ping", answer(c))
            c.close()
        for s in slow:
            s.close()

    def test_idle_and_slow_connections_are_cut_at_their_limits(self):
        port = start(idle_limit=0.5, request_limit=0.5)
        call = call_bytes("ping")
        idle = connect(port)
        dripping = connect(port)
        dripping.sendall(call[:5])
        served = connect(port)
        served.sendall(call)
        self.assertIn(b"ping", answer(served))
        began = time.monotonic()
        self.assertEqual(answer(idle), b"")
        for byte in call[5:-1]:
            try:
                dripping.sendall(bytes([byte]))
            except OSError:
                break
            time.sleep(0.1)
        self.assertEqual(answer(dripping), b"")
        self.assertLess(time.monotonic() - began, 9)
        # After an answer the connection waits the idle limit again, then ends.
        self.assertEqual(answer(served), b"")
        for s in (idle, dripping, served):
            s.close()

    def test_calls_still_arriving_hold_no_slot_and_make_room(self):
        port = start(max_per_client=2, max_connections=4, idle_limit=30, request_limit=30)
        call = call_bytes("ping")
        # Every connection the server keeps open, each with a call's first
        # byte and no more, all of the client's own address.
        dripping = [connect(port) for _ in range(4)]
        for s in dripping:
            s.sendall(call[:1])
        time.sleep(0.2)
        for _ in range(3):
            c = connect(port)
            c.sendall(call)
            self.assertIn(b"ping", answer(c))
            c.close()
        # The ones that waited longest made room; the last still finishes its call.
        self.assertEqual(answer(dripping[0]), b"")
        dripping[-1].sendall(call[1:])
        self.assertIn(b"ping", answer(dripping[-1]))
        for s in dripping:
            s.close()

    def test_one_address_has_at_most_its_cap_of_calls(self):
        echo = Echo()
        users = Users()
        port = start(echo, users, max_per_client=1, max_others=2, max_connections=3, idle_limit=30,
                     request_limit=30)
        call = call_bytes("ping")
        # A call under way of another user: its input is in, its answer is not.
        holder = users.other(port)
        holder.sendall(call_bytes("hold"))
        time.sleep(0.2)
        # That user's next call is answered with an error; its connection goes on.
        refused = users.other(port)
        refused.sendall(call)
        self.assertIn(b"the address holds too many calls", answer(refused))
        other = connect(port)
        other.sendall(call)
        self.assertIn(b"ping", answer(other))
        # With every connection open, another user's idle one makes room.
        late = connect(port)
        late.sendall(call)
        self.assertIn(b"ping", answer(late))
        self.assertEqual(answer(refused), b"")
        other.sendall(call)
        self.assertIn(b"ping", answer(other))
        echo.release.set()
        self.assertIn(b"hold", answer(holder))
        for s in (holder, refused, other, late):
            s.close()

    def test_the_owner_s_calls_past_the_cap_wait_in_line_until_it_is_full(self):
        echo = Echo()
        port = start(echo, max_per_client=1, max_waiting=2, max_connections=8, idle_limit=30, request_limit=30)
        holder = connect(port)
        holder.sendall(call_bytes("hold"))
        time.sleep(0.2)
        # Of three more calls, two wait in line and one finds it full.
        line = [connect(port) for _ in range(3)]
        for c in line:
            c.sendall(call_bytes("ping"))
        first, _, _ = select.select(line, [], [], 10)
        self.assertEqual(len(first), 1)
        self.assertIn(b"the server's queue is full", answer(first[0]))
        # That connection goes on, and once the slot is free every call is answered.
        first[0].sendall(call_bytes("ping"))
        echo.release.set()
        self.assertIn(b"hold", answer(holder))
        for c in line:
            self.assertIn(b"ping", answer(c))
        for s in [holder] + line:
            s.close()

    def test_a_call_waits_in_line_no_longer_than_the_request_limit(self):
        echo = Echo()
        port = start(echo, max_per_client=1, idle_limit=30, request_limit=0.5)
        holder = connect(port)
        holder.sendall(call_bytes("hold"))
        time.sleep(0.2)
        waiting = connect(port)
        waiting.sendall(call_bytes("ping"))
        self.assertIn(b"waited in the server's queue", answer(waiting))
        echo.release.set()
        self.assertIn(b"hold", answer(holder))
        for s in (holder, waiting):
            s.close()

    def test_another_user_s_calls_go_to_the_handler_after_the_owner_s(self):
        echo = Echo()
        users = Users()
        port = start(echo, users, idle_limit=30, request_limit=30)
        # Another user's call at the handler, another of theirs waiting for it...
        held = users.other(port)
        held.sendall(call_bytes("hold"))
        time.sleep(0.2)
        later = users.other(port)
        later.sendall(call_bytes("theirs"))
        time.sleep(0.2)
        # ...and the owner's: it goes next, and the owner's calls go together.
        mine = [connect(port) for _ in range(2)]
        for c in mine:
            c.sendall(call_bytes("mine"))
        time.sleep(0.2)
        echo.release.set()
        self.assertIn(b"hold", answer(held))
        for c in mine:
            self.assertIn(b"mine", answer(c))
        self.assertIn(b"theirs", answer(later))
        self.assertEqual(echo.handled, ["hold", "mine", "mine", "theirs"])
        for s in [held, later] + mine:
            s.close()

    def test_fifty_clients_at_once_are_all_answered(self):
        port = start(max_per_client=4, idle_limit=30, request_limit=30)
        answers = burst(port, 50, 3)
        self.assertEqual(len(answers), 150)
        for a in answers:
            self.assertIn(b"slow", a)

    def test_a_hundred_clients_at_once_are_all_answered_at_the_default_caps(self):
        # Past 64 connections each newcomer pushed out one between its
        # calls, whose next call met a closed connection.
        port = start(idle_limit=30, request_limit=30)
        answers = burst(port, 100, 5)
        self.assertEqual(len(answers), 500)
        self.assertEqual([a for a in answers if b"slow" not in a], [])

    def test_past_the_queue_a_call_is_answered_with_an_error_saying_so(self):
        # At the default caps: 16 calls of the address under way, 256 in
        # line; each further one is answered with an error, none is closed
        # unanswered, and once the calls under way end every one in line is
        # answered.
        echo = Echo()
        port = start(echo, idle_limit=30, request_limit=30)
        clients = [connect(port) for _ in range(300)]
        for c in clients:
            c.sendall(call_bytes("hold"))
        refused = []
        pending = list(clients)
        deadline = time.monotonic() + 20
        while len(refused) < 300 - 16 - 256 and time.monotonic() < deadline:
            ready, _, _ = select.select(pending, [], [], 1)
            for c in ready:
                refused.append(answer(c))
                pending.remove(c)
        self.assertEqual(len(refused), 300 - 16 - 256)
        for a in refused:
            self.assertIn(b"the server's queue is full", a)
        echo.release.set()
        for c in pending:
            self.assertIn(b"hold", answer(c))
        for c in clients:
            c.close()

    def test_other_users_leave_the_server_s_own_user_its_calls_and_connections(self):
        echo = Echo()
        users = Users()
        port = start(echo, users, max_per_client=4, max_others=2, max_connections=6, idle_limit=30,
                     request_limit=30)
        # Another user's calls that are not answered: at most two under way,
        # of every address together; the others are closed.
        held = [users.other(port) for _ in range(2)]
        for s in held:
            s.sendall(call_bytes("hold"))
        time.sleep(0.3)
        third = users.other(port)
        third.sendall(call_bytes("hold"))
        self.assertIn(b"other users' calls hold every place", answer(third))
        third.close()
        # The owner's calls, of the same address, are all answered meanwhile.
        mine = [connect(port) for _ in range(4)]
        for c in mine:
            c.sendall(call_bytes("ping"))
        for c in mine:
            self.assertIn(b"ping", answer(c))
        # Every connection open (2 held, 4 of the owner's idle): another
        # user's newcomer pushes none of the owner's out and is closed; the
        # owner's own newcomer pushes out the owner's oldest idle one.
        late = users.other(port)
        late.sendall(call_bytes("ping"))
        self.assertEqual(answer(late), b"")
        for c in mine:
            c.sendall(call_bytes("ping"))
            self.assertIn(b"ping", answer(c))
        newcomer = connect(port)
        newcomer.sendall(call_bytes("ping"))
        self.assertIn(b"ping", answer(newcomer))
        self.assertEqual(answer(mine[0]), b"")
        echo.release.set()
        for s in held:
            self.assertIn(b"hold", answer(s))
        for s in held + mine + [late, newcomer]:
            s.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
