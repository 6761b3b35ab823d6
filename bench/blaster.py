#!/usr/bin/env python3
"""Minimal IRC server that measures how fast a client digests a burst of lines.

It listens on 127.0.0.1 (--port 0: a free port) and prints "listening port=P", registers one
client, joins it to #bench with a NAMES list of --users nicks, sends --lines PRIVMSGs (mixed
plain, coloured and CTCP ACTION) to #bench, then a PING with a token and waits for the matching
PONG. Prints the wall-clock start of the burst ("burst_start=T") when it begins, then lines,
seconds from first burst byte to PONG, lines/s and the wall-clock time of the PONG.
"""
import argparse, socket, time, sys, random

ap = argparse.ArgumentParser()
ap.add_argument('--port', type=int, default=16667)
ap.add_argument('--lines', type=int, default=200000)
ap.add_argument('--users', type=int, default=2000)
ap.add_argument('--timeout', type=float, default=300)
a = ap.parse_args()

srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', a.port)); srv.listen(1)
# With --port 0 the system picks a free port; either way the port is announced once listening.
print(f'listening port={srv.getsockname()[1]}', flush=True)
c, _ = srv.accept(); c.settimeout(a.timeout)
buf = b''; nick = None; user = False
def lines_in():
    global buf
    while True:
        while b'\n' in buf:
            l, buf = buf.split(b'\n', 1); yield l.rstrip(b'\r').decode('utf-8', 'replace')
        d = c.recv(65536)
        if not d: return
        buf += d
it = lines_in()
for l in it:
    w = l.split(' ')
    if w[0].upper() == 'NICK': nick = w[1].lstrip(':')
    if w[0].upper() == 'USER': user = True
    if w[0].upper() == 'CAP' and len(w) > 1 and w[1].upper() == 'LS': c.sendall(b':srv CAP * LS :\r\n')
    if nick and user: break
S = 'srv.bench'
out = [f':{S} 001 {nick} :Welcome {nick}', f':{S} 002 {nick} :host', f':{S} 003 {nick} :created',
       f':{S} 004 {nick} {S} v1 iosw biklmnopstv', f':{S} 005 {nick} CHANTYPES=# PREFIX=(ov)@+ NETWORK=Bench :are supported',
       f':{S} 376 {nick} :End of MOTD', f':{nick}!u@h JOIN #bench']
names = [f'user{i}' for i in range(a.users)]
for i in range(0, len(names), 40):
    out.append(f':{S} 353 {nick} = #bench :' + ' '.join(('@' if j % 50 == 0 else '') + n for j, n in enumerate(names[i:i+40])))
out.append(f':{S} 366 {nick} #bench :End of NAMES')
c.sendall(('\r\n'.join(out) + '\r\n').encode())
time.sleep(2.0)  # let the client settle (joins, WHO, MODE requests)
rnd = random.Random(7)
body = []
for i in range(a.lines):
    n = names[rnd.randrange(len(names))]
    k = i % 10
    if k == 7: t = f'\x01ACTION waves at line {i}\x01'
    elif k == 3: t = f'\x0304,01colour\x03 and \x02bold\x02 text number {i} with a link http://example.org/{i}'
    else: t = f'plain message number {i} from {n} saying something of ordinary length for a chat'
    body.append(f':{n}!~{n}@host{rnd.randrange(999)}.example.org PRIVMSG #bench :{t}')
payload = ('\r\n'.join(body) + f'\r\nPING :bench-done\r\n').encode()
t0 = time.perf_counter()
# The wall-clock start of the burst, for a watcher that times the client's own work.
print(f'burst_start={time.time():.6f}', flush=True)
c.sendall(payload)
for l in it:
    if 'bench-done' in l and l.upper().startswith('PONG'):
        dt = time.perf_counter() - t0
        print(f'lines={a.lines} seconds={dt:.3f} lines_per_s={a.lines/dt:.0f} pong={time.time():.6f}', flush=True)
        sys.exit(0)
print('no PONG'); sys.exit(1)
