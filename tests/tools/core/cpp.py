import math, struct
def cstr(s):
    if isinstance(s, bytes): b = s
    else: b = s.encode('utf-8', 'surrogatepass')
    out = '"'
    for c in b:
        ch = chr(c)
        if ch == '"': out += '\\"'
        elif ch == '\\': out += '\\\\'
        elif ch == '\n': out += '\\n'
        elif ch == '\t': out += '\\t'
        elif ch == '\r': out += '\\r'
        elif 0x20 <= c < 0x7f: out += ch
        else: out += '\\x%02x" "' % c
    out += '"'
    return out
def cval(v):
    if v is None: return 'Value()'
    if v is True: return 'Value(true)'
    if v is False: return 'Value(false)'
    if isinstance(v, int):
        if v == -2**63: return 'Value(std::numeric_limits<std::int64_t>::min())'
        return 'Value(INT64_C(%d))' % v
    if isinstance(v, float):
        if math.isnan(v): return 'Value(std::nan(""))'
        if math.isinf(v): return 'Value(%sstd::numeric_limits<double>::infinity())' % ('-' if v < 0 else '')
        return 'Value(%s)' % float.hex(v) if v == 0 and math.copysign(1, v) < 0 else 'Value(%r)' % v if ('e' in repr(v) or '.' in repr(v)) else 'Value(%r.0)' % v
    if isinstance(v, str): return 'Value(std::string(%s, %d))' % (cstr(v), len(v.encode('utf-8','surrogatepass'))) if '\0' in v else 'Value(%s)' % cstr(v)
    if isinstance(v, bytes): return 'Value::bytes(std::string(%s, %d))' % (cstr(v), len(v))
    if isinstance(v, list): return 'Value::list({%s})' % ', '.join(cval(x) for x in v)
    if isinstance(v, tuple): return 'Value::tuple({%s})' % ', '.join(cval(x) for x in v)
    if isinstance(v, dict): return 'Value::dict({%s})' % ', '.join('{%s, %s}' % (cval(k), cval(x)) for k, x in v.items())
    raise TypeError(v)
