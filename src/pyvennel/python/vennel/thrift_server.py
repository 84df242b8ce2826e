"""The scoring packages' Thrift TCP server: a thread per connection, as
thrift's TThreadedServer, with time limits and caps so that no client can
take every thread or lock others out.

A connection waits at most `idle_limit` seconds for the first byte of its
next call, and a call's input must arrive in full within `request_limit`
seconds of its first byte, however its bytes trickle in. One client address
has at most `max_per_client` calls under way at once; a call is under way
once its whole input is in, until it is answered, so connections that are
idle or still sending hold no such slot. A further call of the server's own
user waits in line for one of them to end (at most `max_waiting` calls wait,
every address together, each until its request limit is out); a call past
the line, or another user's over its cap, is answered with an error that
says why, and its connection goes on.
At most `max_connections` connections are open: a further one pushes out
the connection that has waited longest with no call under way, or is closed
at once when every connection has one.

The server keeps room for the user who started it, as the package's HTTP
server does: every local user connects from the same loopback address, so
the server's own user's calls are counted apart from other users' of that
address, other users' calls together have at most `max_others` under way
(half the per-address cap by default), and another user's new connection
pushes out only other users' connections, never the server's own user's.
`is_own_user(socket)` tells them apart; by default the kernel's socket table
names the user on the far end of the connection. The server's own user's
calls go to the handler at once; another user's call goes alone, and only
while no call of the owner's is there, so that however long other users'
calls take, one of them at most is beside the owner's.

`answering_errors` wraps a handler so that a call it fails is answered with
the failure's words (as the HTTP server answers them) instead of thrift's
bare "Internal error"."""
import collections
import logging
import socket
import threading
import time

from thrift.server import TServer
from thrift.Thrift import TApplicationException, TMessageType
from thrift.transport import TTransport

MAX_CONNECTIONS = 64
MAX_PER_CLIENT = 16
IDLE_LIMIT = 60.0
REQUEST_LIMIT = 60.0
WRITE_LIMIT = 60.0
MAX_WAITING = 256

_log = logging.getLogger(__name__)


class _Connection:
    def __init__(self, handle, address, own):
        self.handle = handle
        self.address = address
        self.own = own
        self.in_call = False
        self.in_turn = False
        self.pushed_out = False


def _peer_is_own_user(handle):
    """Whether the client socket on the far end of `handle` belongs to this
    process's user (the engine's own lookup in the socket table)."""
    from vennel._vennel import peer_is_own_user

    return peer_is_own_user(handle.fileno())


class _Refused(Exception):
    """A call the server does not serve: its answer is an error saying why."""


class _LimitedSocket(TTransport.TTransportBase):
    """The client socket under the server's time limits: the first read of
    a call waits up to the idle limit and sets the call's deadline, at which
    every later read of the call ends. The call takes its slot once its
    input is whole (`input_read`)."""

    def __init__(self, server, conn):
        self._server = server
        self._conn = conn
        self._deadline = None

    def isOpen(self):
        return True

    def open(self):
        pass

    def close(self):
        try:
            self._conn.handle.close()
        except OSError:
            pass

    def _recv(self, sz, wait):
        if wait <= 0:
            raise TTransport.TTransportException(TTransport.TTransportException.TIMED_OUT, "the call took too long")
        self._conn.handle.settimeout(wait)
        try:
            data = self._conn.handle.recv(sz)
        except socket.timeout:
            raise TTransport.TTransportException(TTransport.TTransportException.TIMED_OUT, "timed out")
        except OSError as e:
            raise TTransport.TTransportException(TTransport.TTransportException.END_OF_FILE, str(e))
        if not data:
            raise TTransport.TTransportException(TTransport.TTransportException.END_OF_FILE, "closed")
        return data

    def read(self, sz):
        if self._deadline is not None:
            return self._recv(sz, self._deadline - time.monotonic())
        data = self._recv(sz, self._server.idle_limit)
        self._deadline = time.monotonic() + self._server.request_limit
        return data

    def input_read(self):
        refusal = self._server._begin_call(self._conn, self._deadline)
        if refusal:
            raise _Refused(refusal)

    def write(self, buf):
        self._conn.handle.settimeout(self._server.write_limit)
        try:
            self._conn.handle.sendall(buf)
        except OSError as e:
            raise TTransport.TTransportException(TTransport.TTransportException.END_OF_FILE, str(e))

    def flush(self):
        pass

    def end_call(self):
        self._deadline = None
        self._server._end_call(self._conn)


class CappedThreadedServer(TServer.TServer):
    def __init__(self, processor, server_transport, transport_factory, protocol_factory,
                 max_connections=MAX_CONNECTIONS, max_per_client=MAX_PER_CLIENT,
                 idle_limit=IDLE_LIMIT, request_limit=REQUEST_LIMIT, write_limit=WRITE_LIMIT,
                 max_others=None, is_own_user=_peer_is_own_user, max_waiting=MAX_WAITING):
        if max_others is None:
            max_others = max(1, max_per_client // 2)
        if max_connections < 1 or max_per_client < 1 or max_others < 1:
            raise ValueError("the connection caps must be at least 1")
        if max_waiting < 0:
            raise ValueError("max_waiting must be at least 0")
        if not (idle_limit > 0 and request_limit > 0 and write_limit > 0):
            raise ValueError("the time limits must be positive numbers of seconds")
        super().__init__(processor, server_transport, transport_factory, protocol_factory)
        self.max_connections = max_connections
        self.max_per_client = max_per_client
        self.idle_limit = idle_limit
        self.request_limit = request_limit
        self.write_limit = write_limit
        self.max_others = max_others
        self.max_waiting = max_waiting
        self._is_own_user = is_own_user
        self._lock = threading.Lock()
        self._slot_free = threading.Condition(self._lock)
        # The own user's calls waiting for a slot, per address, first come
        # first; and their number.
        self._lines = {}
        self._waiting = 0
        # The calls at the handler.
        self._owners_in = 0
        self._others_in = 0
        # Calls under way per (address, of the server's own user).
        self._in_calls = {}
        self._others_in_calls = 0
        self._open = 0
        # Connections with no call under way (idle, or sending a call's
        # input), those that have waited longest first.
        self._idle = collections.OrderedDict()

    @staticmethod
    def _address(client):
        try:
            return client.handle.getpeername()[0]
        except (AttributeError, OSError):
            return ""

    def _own(self, client):
        try:
            return bool(self._is_own_user(client.handle))
        except Exception:  # no answer from the socket table: another user's
            return False

    def _push_out_candidate(self, newcomer):
        """The connection a newcomer pushes out when every one is open: the
        one idle longest of another user, else (for the server's own user
        only) of its own."""
        for conn in self._idle.values():
            if not conn.own:
                return conn
        if newcomer.own and self._idle:
            return next(iter(self._idle.values()))
        return None

    def _admit(self, conn):
        with self._lock:
            if self._open >= self.max_connections:
                oldest = self._push_out_candidate(conn)
                if oldest is None:
                    return False
                del self._idle[id(oldest)]
                oldest.pushed_out = True
                self._open -= 1
                try:
                    oldest.handle.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            self._open += 1
            self._idle[id(conn)] = conn
            return True

    def _begin_call(self, conn, deadline):
        """Takes a slot for the call whose input is in: None, or why the call
        is refused."""
        key = (conn.address, conn.own)
        with self._lock:
            if conn.pushed_out:
                return "the connection was closed to make room for others"
            if not conn.own and self._others_in_calls >= self.max_others:
                return "other users' calls hold every place the server gives them"
            line = self._lines.get(key)
            if self._in_calls.get(key, 0) >= self.max_per_client or line:
                if not conn.own:
                    return "the address holds too many calls"
                if self._waiting >= self.max_waiting:
                    return "the server's queue is full"
                # Wait in line, off the idle connections a newcomer may push out.
                # Each waiter sleeps on its own condition and only the first of
                # a line is woken when a slot of its address frees, so that a
                # long line costs one wake-up per call, not one per waiter.
                ticket = threading.Condition(self._lock)
                line = self._lines.setdefault(key, collections.deque())
                line.append(ticket)
                self._waiting += 1
                self._idle.pop(id(conn), None)
                try:
                    while line[0] is not ticket or self._in_calls.get(key, 0) >= self.max_per_client:
                        left = deadline - time.monotonic() if deadline is not None else self.request_limit
                        if left <= 0:
                            self._idle[id(conn)] = conn
                            return "the call waited in the server's queue until its time limit was out"
                        ticket.wait(left)
                finally:
                    line.remove(ticket)
                    self._waiting -= 1
                    if not line:
                        del self._lines[key]
                    else:
                        # The next in line may be first now.
                        line[0].notify()
            self._idle.pop(id(conn), None)
            self._in_calls[key] = self._in_calls.get(key, 0) + 1
            if not conn.own:
                self._others_in_calls += 1
            conn.in_call = True
            self._take_turn(conn)
            return None

    def _take_turn(self, conn):
        if conn.own:
            self._owners_in += 1
        else:
            while self._others_in or self._owners_in:
                self._slot_free.wait()
            self._others_in += 1
        conn.in_turn = True

    def _end_call(self, conn):
        with self._lock:
            if not conn.in_call:
                return
            self._release(conn)
            if not conn.pushed_out:
                self._idle[id(conn)] = conn

    def _release(self, conn):
        if conn.in_turn:
            conn.in_turn = False
            if conn.own:
                self._owners_in -= 1
            else:
                self._others_in -= 1
        if conn.in_call:
            conn.in_call = False
            key = (conn.address, conn.own)
            self._in_calls[key] -= 1
            if not self._in_calls[key]:
                del self._in_calls[key]
            if not conn.own:
                self._others_in_calls -= 1
            line = self._lines.get(key)
            if line:
                line[0].notify()
            self._slot_free.notify_all()

    def _leave(self, conn):
        with self._lock:
            self._release(conn)
            self._idle.pop(id(conn), None)
            if not conn.pushed_out:
                self._open -= 1

    def serve(self):
        self.serverTransport.listen()
        while True:
            try:
                client = self.serverTransport.accept()
                if not client:
                    continue
                conn = _Connection(client.handle, self._address(client), self._own(client))
                if not self._admit(conn):
                    client.close()
                    continue
                threading.Thread(target=self._serve_client, args=(conn,), daemon=True).start()
            except KeyboardInterrupt:
                raise
            except Exception:  # a failed accept ends no server
                _log.exception("accepting a connection failed")

    def _serve_client(self, conn):
        limited = _LimitedSocket(self, conn)
        try:
            itrans = self.inputTransportFactory.getTransport(limited)
            otrans = self.outputTransportFactory.getTransport(limited)
            iprot = self.inputProtocolFactory.getProtocol(itrans)
            oprot = self.outputProtocolFactory.getProtocol(otrans)
            # The processor begins a call here (its name and sequence number
            # are those of a refusal's answer) and ends reading the call's
            # input here, before it calls the handler.
            read_begin = iprot.readMessageBegin
            read_end = iprot.readMessageEnd
            call = [None, None]

            def read_message_begin():
                name, kind, seqid = read_begin()
                call[:] = [name, seqid]
                return name, kind, seqid

            def read_message_end():
                read_end()
                limited.input_read()

            iprot.readMessageBegin = read_message_begin
            iprot.readMessageEnd = read_message_end
            try:
                while True:
                    try:
                        self.processor.process(iprot, oprot)
                    except _Refused as refused:
                        _answer_error(oprot, call[0], call[1], str(refused))
                    limited.end_call()
            except Exception:  # the client went away, took too long or sent what is no call
                pass
            itrans.close()
            otrans.close()
        finally:
            self._leave(conn)
            limited.close()


def _answer_error(oprot, name, seqid, words):
    oprot.writeMessageBegin(name, TMessageType.EXCEPTION, seqid)
    TApplicationException(TApplicationException.INTERNAL_ERROR, words).write(oprot)
    oprot.writeMessageEnd()
    oprot.trans.flush()


class _ErrorsAnswered:
    def __init__(self, handler):
        self._handler = handler

    def __getattr__(self, name):
        method = getattr(self._handler, name)
        if not callable(method):
            return method

        def answered(*args, **kwargs):
            try:
                return method(*args, **kwargs)
            except TApplicationException:
                raise
            except (ValueError, TypeError) as e:  # the scorer refuses what the caller sent, naming it
                raise TApplicationException(TApplicationException.INTERNAL_ERROR, str(e)) from e
            except Exception as e:
                _log.exception("a call of %s failed", name)
                raise TApplicationException(TApplicationException.INTERNAL_ERROR,
                                            "the server failed to answer %r: %s" % (name, e)) from e

        return answered


def answering_errors(handler):
    """`handler` with every call it fails raised again as thrift's
    TApplicationException, which the client receives whole: a refusal of
    what the caller sent with the refusal's own words, a failure of the
    server's own as "the server failed to answer '<call>': <words>"."""
    return _ErrorsAnswered(handler)
