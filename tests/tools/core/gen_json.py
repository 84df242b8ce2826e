from cpp import *
import json
dumps = [
 ({"a": [1, 2.0, None, True]}, {}),
 ({"a": [1, 2.0, None, True], "b": {}, "c": [], "d": {"e": "x", "f": [[]]}}, {'indent': 2}),
 ([1, [2]], {'indent': 0}),
 (["é", "😀", "\x01\x1f\x7f", "\u2028", "tab\tq\"b\\s/\b\f\r\n"], {}),
 (["é", "😀", "\x01\x1f\x7f", "\u2028"], {'ensure_ascii': False}),
 ([float('nan'), float('inf'), float('-inf'), 0.1, 1e16, 1e-5, -0.0, 1.5e300, 2**63-1, -2**63, 2**53+1], {}),
 ({"b": 1, "a": {"d": 2, "c": 3}}, {'sort_keys': True}),
 ({"b": 1, "a": [1, 2]}, {'sort_keys': True, 'indent': 4}),
 ({1: 'i', 2.5: 'f', True if False else 3: 'x', None: 'n', float('inf'): 'inf', -1: 'neg'}, {}),
 ({False: 0}, {}),
 ({"a": [1, 2], "b": (3,)}, {'separators': (',', ':')}),
 ({"a": [1, 2]}, {'indent': 2, 'separators': (', ', ': ')}),
 ((1, ("x", ()), []), {}),
 ({}, {'indent': 2}), ([], {}), ("plain", {}), (None, {}), (3, {}), (2.0, {}),
 ({"a": 1, (1, 2): 2, "c": 3}, {'skipkeys': True}),
 ({"k": {"n": [{"deep": [1, {"x": None}]}]}}, {'indent': 1}),
]
def opts(o):
    parts = []
    if 'indent' in o: parts.append('o.indent = %d;' % o['indent'])
    if 'separators' in o: parts.append('o.separators = std::pair<std::string, std::string>{%s, %s};' % (cstr(o['separators'][0]), cstr(o['separators'][1])))
    for k in ('sort_keys', 'ensure_ascii', 'skipkeys'):
        if k in o: parts.append('o.%s = %s;' % (k, 'true' if o[k] else 'false'))
    return ' '.join(parts)
print('// dumps')
for v, o in dumps:
    print('    {%s, [](JsonDumpOptions& o) { %s}, %s},' % (cval(v), (opts(o) + ' ') if o else '', cstr(json.dumps(v, **o))))
loads = ['{"a": [1, 2.0, null, true, false]}', '[NaN, Infinity, -Infinity]', '{"a":1,"a":2,"b":3}', '"\\ud83d\\ude00 \\u00e9 \\n"', '"é"', '123456789012345678901234567890', '-9223372036854775808', '9223372036854775807', '9223372036854775808', '1e400', '-1e400', '1e-400', '-0', '-0.0', ' [ ] ', ' {"x" : {} } ', '1.5E+3', '0.1', '[1e5, 1E-5, 3.0]', '"\\/\\b\\f\\t\\r"']
print('// loads')
for t in loads:
    print('    {%s, %s},' % (cstr(t), cstr(repr(json.loads(t)))))
errs = ['', '[1,]', '{"a":}', '{a:1}', '[1 2]', '"ab', '1 2', '"\\x"', '"a\nb"', 'nan', '-', '1.', '01', '[1]]', '{"a" 1}', '"é" x', '[\n  1,\n  x]', '{"a": 1,}', 'tru', '"\\u12"']
print('// errors')
for t in errs:
    try:
        json.loads(t); raise SystemExit('no err ' + t)
    except json.JSONDecodeError as x:
        print('    {%s, %s},' % (cstr(t), cstr(str(x))))
