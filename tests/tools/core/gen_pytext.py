from cpp import *
import random, struct
reprs = ['a', "it's", 'say "hi"', 'both \' and "', '\n', '\t\r\\', '\x00\x01\x1f\x7f', 'é', 'naïve 😀', '\x80\xa0\xad', '\u2028', '',
 1.0, 0.1, 1e-05, 0.0001, 1e16, 1e15, 123456789012345.6, 1.5e300, 2.5e-300, float('inf'), float('-inf'), float('nan'), -0.0, 0.0, 5e-324, 1.7976931348623157e308, 100.0, 1.2345678901234567, -2.5, 2**53+0.0, 1e22, 0.3,
 0, 1, -1, 2**53+1, 2**63-1, -2**63, True, False, None,
 b'', b'abc', b"it's", b'\x00\xff\n', b'"\'',
 [], ['a', 1], (), ('done',), ([], 1), (1, 2.0, 'x'), {}, {'a': 1}, {1: 'x', 2.5: None, (1, 'b'): [True]}, [{'k': ('v', [b'z'])}, [[]]],
]
print('// generated')
for v in reprs:
    print('    {%s, %s},' % (cval(v), cstr(repr(v))))
random.seed(7)
print('// floats')
for i in range(60):
    bits = random.getrandbits(64)
    d = struct.unpack('<d', struct.pack('<Q', bits))[0]
    if d != d: continue
    print('    {0x%016xULL, %s},' % (bits, cstr(repr(d))))
for i in range(40):
    d = random.choice([random.random() * 10**random.randint(-8, 20), round(random.random()*1000, random.randint(0,6)), float(random.randint(0, 10**17))])
    bits = struct.unpack('<Q', struct.pack('<d', d))[0]
    print('    {0x%016xULL, %s},' % (bits, cstr(repr(d))))
