"""Which awaited calls scripts/check-awaits rejects, and which it lets through."""
import importlib.machinery
import importlib.util
import sys
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check-awaits"
loader = importlib.machinery.SourceFileLoader("check_awaits", str(SCRIPT))
spec = importlib.util.spec_from_loader("check_awaits", loader)
check_awaits = importlib.util.module_from_spec(spec)
loader.exec_module(check_awaits)

REJECTED = [
    'co_await send(std::string("hello"));',
    "auto x = co_await send(make_message(id));",
    'co_await sender.send_text("ping");',
    "co_await send({1, 2});",
    "co_await send(Message{});",
    'co_await send("Bearer " + key);',
    "co_await until(t, [&] { return t.done; });",
    "co_await quillwave::net::fetch<int>(url, options());",
    "co_return co_await send(id,\n    make_message(id));",
    'co_await send(R"(raw)");',
    'if (!co_await send(id, "text")) break;',
    "co_await send(std::move(make_message()));",
]

ACCEPTED = [
    "co_await std::move(sending);",
    "co_await send(x, *p, a.b, p->q, list[0], 42, 60'000, -1, nullptr, this, std::move(y));",
    "auto head = co_await response->head();",
    "co_await ws.async_write(asio::buffer(message), with(error));",
    "co_return co_await asio::co_spawn(strand, std::move(t), asio::use_awaitable_t<Executor>());",
    "co_await beast::get_lowest_layer(ws).async_connect(endpoints, with(error));",
    "Executor runtime = co_await boost::asio::this_coro::executor;",
    "// co_await send(make_message(id));",
    "/* co_await send(make_message(id)); */",
    'log("co_await send(make_message(id))");',
    "char c = 'x'; co_await send(c);",
]


class CheckAwaits(unittest.TestCase):
    def test_rejects_temporaries_in_an_awaited_call(self):
        for source in REJECTED:
            with self.subTest(source=source):
                self.assertEqual(len(list(check_awaits.problems(source))), 1)

    def test_accepts_names_and_asio_operations(self):
        for source in ACCEPTED:
            with self.subTest(source=source):
                self.assertEqual(list(check_awaits.problems(source)), [])

    def test_names_the_line_of_the_co_await(self):
        source = "int a;\n/* two\nlines */\nauto s = R\"(x\ny)\";\nco_await send(\n  make(a));\n"
        self.assertEqual([line for line, _ in check_awaits.problems(source)], [6])


if __name__ == "__main__":
    sys.exit(unittest.main())
