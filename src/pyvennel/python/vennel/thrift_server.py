"""The scoring packages' Thrift TCP server: a thread per connection, as
thrift's TThreadedServer, with a cap on the connections served at once and
on those one client address holds; a connection over either cap is closed
at once, so that no client can take every thread."""
import logging
import threading

from thrift.server import TServer

MAX_CONNECTIONS = 64
MAX_PER_CLIENT = 16

_log = logging.getLogger(__name__)


class CappedThreadedServer(TServer.TServer):
    def __init__(self, processor, server_transport, transport_factory, protocol_factory,
                 max_connections=MAX_CONNECTIONS, max_per_client=MAX_PER_CLIENT):
        if max_connections < 1 or max_per_client < 1:
            raise ValueError("the connection caps must be at least 1")
        super().__init__(processor, server_transport, transport_factory, protocol_factory)
        self.max_connections = max_connections
        self.max_per_client = max_per_client
        self._lock = threading.Lock()
        self._held = {}
        self._total = 0

    @staticmethod
    def _address(client):
        try:
            return client.handle.getpeername()[0]
        except (AttributeError, OSError):
            return ""

    def _take(self, address):
        with self._lock:
            if self._total >= self.max_connections or self._held.get(address, 0) >= self.max_per_client:
                return False
            self._total += 1
            self._held[address] = self._held.get(address, 0) + 1
            return True

    def _give(self, address):
        with self._lock:
            self._total -= 1
            self._held[address] -= 1
            if not self._held[address]:
                del self._held[address]

    def serve(self):
        self.serverTransport.listen()
        while True:
            try:
                client = self.serverTransport.accept()
                if not client:
                    continue
                address = self._address(client)
                if not self._take(address):
                    client.close()
                    continue
                threading.Thread(target=self._serve_client, args=(client, address), daemon=True).start()
            except KeyboardInterrupt:
                raise
            except Exception:  # a failed accept ends no server
                _log.exception("accepting a connection failed")

    def _serve_client(self, client, address):
        try:
            itrans = self.inputTransportFactory.getTransport(client)
            otrans = self.outputTransportFactory.getTransport(client)
            iprot = self.inputProtocolFactory.getProtocol(itrans)
            oprot = self.outputProtocolFactory.getProtocol(otrans)
            try:
                while True:
                    self.processor.process(iprot, oprot)
            except Exception:  # the client went away or sent what is no call
                pass
            itrans.close()
            otrans.close()
        finally:
            self._give(address)
