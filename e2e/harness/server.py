"""A local OpenAI-compatible server: what the custom provider talks to on 127.0.0.1:11434.

It serves the batch transcription upload, the streamed chat completion and the realtime
WebSocket session, checks every field it receives against what the program must send, and
keeps each exchange for the test to look at. Replies are scripted per request: a transcript,
an error status with a body, or no answer at all.
"""

import asyncio
import base64
import email.message
import errno
import http.server
import json
import threading
import time
from dataclasses import dataclass, field
from typing import Optional

import numpy as np
import websockets
import websockets.server

from . import wav

PORT = 11434
REALTIME_SESSION_UPDATE = (
    '{"session":{"input_audio_format":"pcm16","input_audio_transcription":'
    '{"model":"gpt-4o-transcribe"}},"type":"session.update"}'
)
REALTIME_COMMIT = '{"type":"input_audio_buffer.commit"}'
REALTIME_RATE = 24000


# Scripted replies to one transcription or chat request.
@dataclass
class Reply:
    text: str  # the transcript, or for chat the whole polished text (see fragments)
    fragments: Optional[list] = None  # chat: the pieces streamed, one data line each
    fragment_delay: float = 0.0
    delay: float = 0.0  # transcription: seconds before the answer


@dataclass
class Status:
    code: int
    body: str


@dataclass
class NoAnswer:
    """Takes the request and never answers it (until the server stops)."""


@dataclass
class Exchange:
    kind: str  # "transcription", "chat", "realtime" or "unexpected"
    started: float  # time.monotonic() when the request head arrived
    problems: list = field(default_factory=list)
    details: dict = field(default_factory=dict)
    audio: Optional[np.ndarray] = None  # the uploaded or streamed samples
    rate: int = 0
    finished: Optional[float] = None

    def check(self, condition, problem):
        if not condition:
            self.problems.append(problem)


@dataclass
class Expected:
    api_key: str
    stt_model: str = "whisper"
    chat_model: str = "llama3"
    language: Optional[str] = "en"


class FakeOpenAI:
    def __init__(self, expected: Expected, realtime_port: int = 0):
        self.expected = expected
        self.exchanges: list[Exchange] = []
        self.transcription_replies: list = []
        self.chat_replies: list = []
        self.realtime_script = None  # RealtimeScript, when a session is expected
        self.realtime_upgrade_delay = 0.0  # seconds the upgrade waits before its answer
        self.realtime_upgrades_asked: list[float] = []  # when each upgrade request arrived
        self._changed = threading.Condition()
        self._stopping = threading.Event()
        self._http = _bind(_handler(self))
        self._http.daemon_threads = True
        self._loop = asyncio.new_event_loop()
        self._ws_server = None
        self._realtime_port = realtime_port
        self._threads = []

    # -- life -------------------------------------------------------------------------------

    def start(self):
        thread = threading.Thread(target=self._http.serve_forever, daemon=True)
        thread.start()
        self._threads.append(thread)
        ready = threading.Event()
        thread = threading.Thread(target=self._run_ws, args=(ready,), daemon=True)
        thread.start()
        self._threads.append(thread)
        ready.wait(10)
        return self

    def stop(self):
        self._stopping.set()
        self._http.shutdown()
        self._http.server_close()
        async def close_websockets():
            if self._ws_server:
                self._ws_server.close()
                await self._ws_server.wait_closed()

        try:
            asyncio.run_coroutine_threadsafe(close_websockets(), self._loop).result(5)
        finally:
            self._loop.call_soon_threadsafe(self._loop.stop)

    @property
    def realtime_url(self):
        return f"ws://127.0.0.1:{self._realtime_port}"

    def _run_ws(self, ready):
        asyncio.set_event_loop(self._loop)

        async def serve():
            self._ws_server = await websockets.server.serve(
                self._realtime, "127.0.0.1", self._realtime_port, max_size=None,
                process_request=self._before_upgrade,
            )
            self._realtime_port = self._ws_server.sockets[0].getsockname()[1]
            ready.set()

        self._loop.run_until_complete(serve())
        self._loop.run_forever()

    # -- what was received ------------------------------------------------------------------

    def record(self, exchange: Exchange):
        with self._changed:
            self.exchanges.append(exchange)
            self._changed.notify_all()

    def touched(self):
        with self._changed:
            self._changed.notify_all()

    def of_kind(self, kind):
        with self._changed:
            return [e for e in self.exchanges if e.kind == kind]

    def wait_for(self, kind, count=1, timeout=30.0, finished=True):
        """The first `count` exchanges of a kind, once they are (finished and) there."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                found = [e for e in self.exchanges if e.kind == kind]
                if len(found) >= count and (not finished or all(e.finished for e in found[:count])):
                    return found[:count]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"{len(found)} {kind} exchange(s) after {timeout} s, not {count}")
                self._changed.wait(left)

    def problems(self):
        with self._changed:
            return [f"{e.kind}: {p}" for e in self.exchanges for p in e.problems]

    # -- realtime ---------------------------------------------------------------------------

    async def _before_upgrade(self, path, headers):
        with self._changed:
            self.realtime_upgrades_asked.append(time.monotonic())
            self._changed.notify_all()
        await asyncio.sleep(self.realtime_upgrade_delay)
        return None  # go on with the upgrade

    async def _realtime(self, socket):
        exchange = Exchange("realtime", time.monotonic(), rate=REALTIME_RATE)
        self.record(exchange)
        script = self.realtime_script or RealtimeScript()
        request = socket.request_headers
        exchange.check(socket.path == "/v1/realtime?model=gpt-4o-transcribe", f"path {socket.path}")
        exchange.check(
            request.get("Authorization") == f"Bearer {self.expected.api_key}",
            "Authorization is not the stored key",
        )
        exchange.check(request.get("OpenAI-Beta") == "realtime=v1", f"OpenAI-Beta {request.get('OpenAI-Beta')}")
        chunks, messages, sent = [], [], 0
        exchange.details.update(messages=messages, deltas_sent=[], appends_after_commit=0)
        committed = False
        try:
            async for message in socket:
                if not isinstance(message, str):
                    exchange.problems.append("a binary message")
                    continue
                messages.append(message if len(message) < 200 else message[:60] + "...")
                if len(messages) == 1:
                    exchange.check(message == REALTIME_SESSION_UPDATE, f"first message {message!r}")
                    continue
                if message == REALTIME_COMMIT:
                    exchange.check(not committed, "a second commit")
                    committed = True
                    exchange.details["committed_at"] = time.monotonic()
                    await socket.send(json.dumps({
                        "type": "conversation.item.input_audio_transcription.completed",
                        "item_id": "item_1", "content_index": 0, "transcript": script.transcript,
                    }))
                    break
                try:
                    event = json.loads(message)
                except ValueError:
                    exchange.problems.append(f"not JSON: {message[:60]!r}")
                    continue
                if event.get("type") != "input_audio_buffer.append" or set(event) != {"audio", "type"}:
                    exchange.problems.append(f"unexpected message {message[:80]!r}")
                    continue
                exchange.check(
                    message == json.dumps(event, sort_keys=True, separators=(",", ":")),
                    "an append that is not compact with sorted keys",
                )
                pcm = base64.b64decode(event["audio"], validate=True)
                exchange.check(len(pcm) % 2 == 0, "an append of an odd number of bytes")
                chunks.append(wav.pcm16_samples(pcm[: len(pcm) // 2 * 2]))
                exchange.details.setdefault("first_append_at", time.monotonic())
                exchange.details["appends"] = len(chunks)
                seconds = sum(len(c) for c in chunks) / REALTIME_RATE
                exchange.audio = np.concatenate(chunks)
                while sent < len(script.deltas) and seconds >= script.delta_every * (sent + 1):
                    await socket.send(json.dumps({
                        "type": "conversation.item.input_audio_transcription.delta",
                        "item_id": "item_1", "content_index": 0, "delta": script.deltas[sent],
                    }))
                    exchange.details["deltas_sent"].append((script.deltas[sent], time.monotonic()))
                    sent += 1
                self.touched()
            exchange.check(committed, "the session ended without a commit")
            if committed:
                # Anything after the commit would be lost audio; wait briefly for a stray append.
                try:
                    extra = await asyncio.wait_for(socket.recv(), 0.5)
                    exchange.problems.append(f"a message after the commit: {str(extra)[:60]!r}")
                except (asyncio.TimeoutError, websockets.ConnectionClosed):
                    pass
        except websockets.ConnectionClosed:
            exchange.check(committed, "the connection closed before the commit")
        finally:
            exchange.audio = np.concatenate(chunks) if chunks else np.zeros(0)
            exchange.finished = time.monotonic()
            self.touched()


@dataclass
class RealtimeScript:
    deltas: list = field(default_factory=list)  # sent one by one as the audio arrives
    delta_every: float = 0.8  # seconds of received audio between two deltas
    transcript: str = ""  # the completed event's transcript, sent at the commit


def _bind(handler, patience=90.0):
    """The HTTP server on the port. On a shared loopback another test's server may hold it, or
    its closed connections linger for a minute: wait for it rather than fail."""
    deadline = time.monotonic() + patience
    while True:
        try:
            return http.server.ThreadingHTTPServer(("127.0.0.1", PORT), handler)
        except OSError as error:
            if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                raise
            time.sleep(1.0)


def _multipart(content_type: str, body: bytes):
    """[(name, file name, content type, data)] of a multipart/form-data body, strictly as
    RFC 7578 frames it (the email parser would do, at twenty times the cost)."""
    kind, _, parameters = content_type.partition(";")
    boundary = dict(p.strip().split("=", 1) for p in parameters.split(";") if "=" in p).get("boundary", "")
    if kind.strip() != "multipart/form-data" or not boundary:
        raise ValueError(f"Content-Type {content_type!r} is not a multipart form")
    delimiter = b"--" + boundary.strip('"').encode()
    if not body.startswith(delimiter + b"\r\n") or not body.endswith(b"\r\n" + delimiter + b"--\r\n"):
        raise ValueError("the form does not open and close with its boundary")
    parts = []
    for chunk in body[len(delimiter) + 2 : -(len(delimiter) + 6)].split(b"\r\n" + delimiter + b"\r\n"):
        head, separator, data = chunk.partition(b"\r\n\r\n")
        if not separator:
            raise ValueError("a part without a blank line after its headers")
        headers = dict(line.split(": ", 1) for line in head.decode().split("\r\n"))
        message = email.message.Message()
        message["Content-Disposition"] = headers.get("Content-Disposition", "")
        parts.append((message.get_param("name", header="content-disposition"), message.get_filename(),
                      headers.get("Content-Type", "text/plain"), data))
    return parts


def _handler(server: FakeOpenAI):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        disable_nagle_algorithm = True  # a reply in two writes must not wait for a delayed ACK

        def log_message(self, *args):
            pass

        def do_POST(self):
            started = time.monotonic()
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            if self.path == "/v1/audio/transcriptions":
                self._transcription(Exchange("transcription", started), body)
            elif self.path == "/v1/chat/completions":
                self._chat(Exchange("chat", started), body)
            else:
                exchange = Exchange("unexpected", started, problems=[f"POST {self.path}"])
                server.record(exchange)
                self._answer(404, "application/json", b'{"error":"not found"}', exchange)

        def do_GET(self):
            exchange = Exchange("unexpected", time.monotonic(), problems=[f"GET {self.path}"])
            server.record(exchange)
            self._answer(404, "application/json", b'{"error":"not found"}', exchange)

        def _authorised(self, exchange):
            exchange.check(
                self.headers.get("Authorization") == f"Bearer {server.expected.api_key}",
                "Authorization is not the stored key",
            )

        def _transcription(self, exchange, body):
            self._authorised(exchange)
            expected = server.expected
            try:
                parts = _multipart(self.headers.get("Content-Type", ""), body)
            except ValueError as error:
                parts = []
                exchange.problems.append(str(error))
            names = [p[0] for p in parts]
            wanted = ["file", "model", "response_format"] + (["language"] if expected.language else [])
            exchange.check(names == wanted, f"parts {names}, not {wanted}")
            values = {p[0]: p for p in parts}
            if "file" in values:
                _, filename, content_type, data = values["file"]
                exchange.check(filename == "audio.wav", f"file name {filename!r}")
                exchange.check(content_type == "audio/wav", f"file type {content_type!r}")
                try:
                    rate, channels, bits, samples = wav.parse_wav(data)
                    exchange.check(rate == 16000, f"{rate} Hz, not 16000")
                    exchange.check(channels == 1, f"{channels} channels, not mono")
                    exchange.audio, exchange.rate = samples, rate
                    exchange.details["wav_bytes"] = data
                    exchange.details["seconds"] = len(samples) / rate if rate else 0
                except wav.WavError as error:
                    exchange.problems.append(f"WAV: {error}")
            for name, value in (("model", expected.stt_model), ("response_format", "json"),
                                ("language", expected.language)):
                if name in values and value:
                    got = values[name][3].decode(errors="replace")
                    exchange.check(got == value, f"{name} {got!r}, not {value!r}")
            server.record(exchange)
            reply = server.transcription_replies.pop(0) if server.transcription_replies else None
            if isinstance(reply, Reply):
                time.sleep(reply.delay)
            self._reply(exchange, reply, json.dumps({"text": reply.text}) if isinstance(reply, Reply) else None)

        def _chat(self, exchange, body):
            self._authorised(exchange)
            exchange.check(self.headers.get("Content-Type") == "application/json",
                           f"Content-Type {self.headers.get('Content-Type')!r}")
            try:
                request = json.loads(body)
            except ValueError:
                request = {}
                exchange.problems.append("the body is not JSON")
            text = body.decode(errors="replace")
            exchange.check(
                text == json.dumps(request, sort_keys=True, separators=(",", ":"), ensure_ascii=False),
                "the body is not compact JSON with sorted keys",
            )
            exchange.check(request.get("model") == server.expected.chat_model, f"model {request.get('model')!r}")
            exchange.check(request.get("stream") is True, "stream is not true")
            exchange.check(request.get("temperature") == 0.3, f"temperature {request.get('temperature')!r}")
            messages = request.get("messages") or []
            exchange.check([m.get("role") for m in messages] == ["system", "user"], "roles are not system, user")
            if len(messages) == 2:
                exchange.details["transcript"] = messages[1].get("content", "")
            server.record(exchange)
            reply = server.chat_replies.pop(0) if server.chat_replies else None
            if not isinstance(reply, Reply):
                return self._reply(exchange, reply, None)
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            exchange.details["fragments_sent"] = []
            for fragment in reply.fragments or [reply.text]:
                line = json.dumps({"choices": [{"delta": {"content": fragment}, "index": 0}]})
                self._chunk(f"data: {line}\n\n".encode())
                exchange.details["fragments_sent"].append((fragment, time.monotonic()))
                server.touched()
                time.sleep(reply.fragment_delay)
            self._chunk(b"data: [DONE]\n\n")
            self._chunk(b"")
            exchange.finished = time.monotonic()
            server.touched()

        def _chunk(self, data: bytes):
            self.wfile.write(f"{len(data):x}\r\n".encode() + data + b"\r\n")
            self.wfile.flush()

        def _reply(self, exchange, reply, ok_body):
            if isinstance(reply, Status):
                self._answer(reply.code, "application/json", reply.body.encode(), exchange)
            elif isinstance(reply, NoAnswer):
                exchange.details["unanswered"] = True
                server._stopping.wait()
                exchange.finished = time.monotonic()
                server.touched()
                self.close_connection = True
            elif ok_body is not None:
                self._answer(200, "application/json", ok_body.encode(), exchange)
            else:
                exchange.problems.append("a request nobody scripted a reply for")
                self._answer(500, "application/json", b'{"error":"unscripted"}', exchange)

        def _answer(self, code, content_type, data, exchange):
            self.send_response(code)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            self.wfile.flush()
            exchange.finished = time.monotonic()
            server.touched()

    return Handler
