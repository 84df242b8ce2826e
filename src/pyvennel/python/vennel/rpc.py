"""The JSON requests of the scoring packages' HTTP servers: a body
{"id", "method", "params"} answered with {"id", "result"}, or with
{"id", "error"} and a status that says whose the fault is (400 for what the
caller sent, 501 for a method the package names but cannot serve, 500 for a
failure of the server's own).

    status, text = answer(body, {"score": score, ...})

An object of the body that names a member twice is refused (400), as a row
that names a column twice is.
"""
import inspect
import json
import sys
import traceback

__all__ = ["answer", "row_object"]


def _kind(value):
    """The JSON name of a decoded value's kind."""
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "a boolean"
    if isinstance(value, (int, float)):
        return "a number"
    if isinstance(value, str):
        return "a text"
    if isinstance(value, list):
        return "a list"
    return "an object"


class _RepeatedName(ValueError):
    pass


def _unique_members(pairs):
    """A JSON object's members, refused when one name occurs twice: the
    decoder would keep the last value and drop the other unsaid (a row's
    column given twice scored with one of its values)."""
    out = {}
    for name, value in pairs:
        if name in out:
            raise _RepeatedName("the request names %s twice in one object" % json.dumps(name))
        out[name] = value
    return out


def _error(request_id, status, words):
    return status, json.dumps({"id": request_id, "error": words})


def row_object(row, names):
    """A request's row as an object of column names to values: an object as
    it is, a list as one value per input column (`names`), in that order."""
    if isinstance(row, dict):
        return row
    if isinstance(row, list):
        if len(row) != len(names):
            raise ValueError("a row given as a list holds one value per input column (%d), not %d"
                             % (len(names), len(row)))
        return dict(zip(names, row))
    raise ValueError("a row is an object of column names and values, or a list of one value per input column, "
                     "not %s" % _kind(row))


def _arguments(name, method, params):
    """Why `params` are no arguments of `method`, or None."""
    try:
        signature = inspect.signature(method)
    except (TypeError, ValueError):  # a built-in without a signature takes what it takes
        return None
    try:
        signature.bind(**params)
        return None
    except TypeError:
        pass
    taken = [p for p in signature.parameters.values()
             if p.kind in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY)]
    needed = [p.name for p in taken if p.default is p.empty]
    unknown = sorted(set(params) - {p.name for p in taken})
    absent = [n for n in needed if n not in params]
    said = []
    if absent:
        said.append("lack %s" % ", ".join(repr(n) for n in absent))
    if unknown:
        said.append("hold %s, which it does not take" % ", ".join(repr(n) for n in unknown))
    takes = ", ".join(repr(p.name) for p in taken) or "nothing"
    return "the params of %r %s (it takes %s)" % (name, " and ".join(said) or "do not fit", takes)


def answer(body, methods):
    """The HTTP status and JSON text that answer one request body (text)."""
    try:
        request = json.loads(body, object_pairs_hook=_unique_members)
    except _RepeatedName as e:
        return _error(None, 400, str(e))
    except ValueError as e:
        return _error(None, 400, "the request body is no JSON text (%s)" % e)
    if not isinstance(request, dict):
        return _error(None, 400, "the request is a JSON object of \"id\", \"method\" and \"params\", not %s"
                      % _kind(request))
    request_id = request.get("id")
    name = request.get("method")
    if not isinstance(name, str) or name not in methods:
        said = "no \"method\"" if name is None else "no method %s" % json.dumps(name)
        return _error(request_id, 400, "%s: the server answers %s" % (said, ", ".join(sorted(methods))))
    params = request.get("params")
    if params is None:
        params = {}
    if not isinstance(params, dict):
        return _error(request_id, 400, "\"params\" is an object of the method's arguments by name, not %s"
                      % _kind(params))
    method = methods[name]
    refusal = _arguments(name, method, params)
    if refusal:
        return _error(request_id, 400, refusal)
    try:
        result = method(**params)
    except NotImplementedError as e:
        return _error(request_id, 501, str(e) or "%r is not served by this package" % name)
    except (ValueError, TypeError) as e:  # the scorer refuses what the caller sent, naming it
        return _error(request_id, 400, str(e))
    except Exception as e:  # the server's own failure; it keeps serving
        return _failed(request_id, name, e)
    try:
        return 200, json.dumps({"id": request_id, "result": result})
    except Exception as e:
        return _failed(request_id, name, e)


def _failed(request_id, name, e):
    traceback.print_exc(file=sys.stderr)
    return _error(request_id, 500, "the server failed to answer %r: %s" % (name, e))
