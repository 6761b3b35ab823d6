#!/usr/bin/env python3
"""Minimal IRC server that measures how fast a client digests a burst of lines.

It listens on 127.0.0.1 (--port 0: a free port) and prints "listening port=P", registers one
client, joins it to #bench with a NAMES list of --users nicks, sends --lines PRIVMSGs (mixed
plain, coloured and CTCP ACTION) to #bench, then a PING with a token and waits for the matching
PONG. Prints the wall-clock start of the burst ("burst_start=T") when it begins, then lines,
seconds from first burst byte to PONG, lines/s and the wall-clock time of the PONG.

--churn makes the harder burst: of the --lines, one in twenty a join of a new nick, a part, a nick
change and a mode change each (+o, -o, +v), one in ten a long coloured line, the rest plain and
ACTION lines (use it with --users 20000).

--channels N joins the client to #bench and #bench2 .. #benchN (each with the same NAMES list)
and sends the channel lines to them in turn, so each keeps --lines / N of them (10 channels of
5,000 lines each: how much memory a client needs per kept line).

--forced-joins N does not burst lines: it joins the client to N channels at once, as a bouncer
does (each JOIN with a short NAMES list), with a PING after every 100 joins and a CTCP VERSION
request in the middle, and prints "max_pong_delay=S" (the longest wait from a PING to its PONG),
"version_reply=S" (from the request to the answer) and "seconds=S" (from the first JOIN to the
last PONG).
"""
import argparse, socket, time, sys, random, tempfile, threading

ap = argparse.ArgumentParser()
ap.add_argument('--port', type=int, default=16667)
ap.add_argument('--lines', type=int, default=200000)
ap.add_argument('--users', type=int, default=2000)
ap.add_argument('--timeout', type=float, default=300)
ap.add_argument('--churn', action='store_true')
ap.add_argument('--forced-joins', type=int, default=0)
ap.add_argument('--channels', type=int, default=1)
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
welcome = [f':{S} 001 {nick} :Welcome {nick}', f':{S} 002 {nick} :host', f':{S} 003 {nick} :created',
           f':{S} 004 {nick} {S} v1 iosw biklmnopstv', f':{S} 005 {nick} CHANTYPES=# PREFIX=(ov)@+ NETWORK=Bench :are supported',
           f':{S} 376 {nick} :End of MOTD']


def forced_joins(count):
    """Joins the client to count channels at once and times the PONGs and the VERSION answer."""
    c.sendall(('\r\n'.join(welcome) + '\r\n').encode())
    time.sleep(1.0)
    sent = {}      # PING token -> time sent
    answered = {}  # PING token -> time of its PONG
    version = {}
    lock = threading.Lock()
    send_lock = threading.Lock()
    done = threading.Event()

    def send(text):
        with send_lock:
            c.sendall(text.encode())

    def reader():
        for l in it:
            now = time.perf_counter()
            w = l.split(' ')
            with lock:
                if w[0].upper() == 'PONG':
                    token = l.rsplit(':', 1)[-1] if ':' in l else w[-1]
                    if token in sent and token not in answered:
                        answered[token] = now
                elif w[0].upper() == 'NOTICE' and 'VERSION' in l and 'asked' in version and 'answered' not in version:
                    version['answered'] = now
                elif w[0].upper() == 'PING':
                    send(f':{S} PONG {S} :{l.split(" ", 1)[1].lstrip(":")}\r\n')
                if len(answered) == len(sent) and sent and 'answered' in version and done.is_set():
                    return
    t = threading.Thread(target=reader, daemon=True)
    t.start()
    t0 = time.perf_counter()
    print(f'burst_start={time.time():.6f}', flush=True)
    for i in range(count):
        name = f'#forced{i}'
        block = [f':{nick}!u@h JOIN {name}', f':{S} 353 {nick} = {name} :{nick} @op{i} a{i} b{i} c{i}',
                 f':{S} 366 {nick} {name} :End of NAMES']
        if i == count // 2:
            with lock:
                version['asked'] = time.perf_counter()
            block.append(f':asker!a@h PRIVMSG {nick} :\x01VERSION\x01')
        if i % 100 == 99:
            token = f'fj{i}'
            with lock:
                sent[token] = time.perf_counter()
            block.append(f'PING :{token}')
        send('\r\n'.join(block) + '\r\n')
    token = 'fj-end'
    with lock:
        sent[token] = time.perf_counter()
    send(f'PING :{token}\r\n')
    done.set()
    end = time.time() + a.timeout
    while time.time() < end:
        with lock:
            if len(answered) == len(sent) and 'answered' in version:
                break
        time.sleep(0.05)
    with lock:
        delays = [answered.get(k, time.perf_counter()) - v for k, v in sent.items()]
        missing = len(sent) - len(answered)
        reply = version['answered'] - version['asked'] if 'answered' in version else None
        last = max(answered.values()) if answered else time.perf_counter()
    print(f'joins={count} pings={len(sent)} unanswered={missing} max_pong_delay={max(delays):.3f} '
          f'version_reply={"none" if reply is None else f"{reply:.3f}"} seconds={last - t0:.3f} pong={time.time():.6f}',
          flush=True)
    sys.exit(0 if missing == 0 and reply is not None else 1)


if a.forced_joins:
    forced_joins(a.forced_joins)

out = [f':{S} 001 {nick} :Welcome {nick}', f':{S} 002 {nick} :host', f':{S} 003 {nick} :created',
       f':{S} 004 {nick} {S} v1 iosw biklmnopstv', f':{S} 005 {nick} CHANTYPES=# PREFIX=(ov)@+ NETWORK=Bench :are supported',
       f':{S} 376 {nick} :End of MOTD']
channels = ['#bench'] + [f'#bench{k}' for k in range(2, max(a.channels, 1) + 1)]
names = [f'user{i}' for i in range(a.users)]
for channel in channels:
    out.append(f':{nick}!u@h JOIN {channel}')
    for i in range(0, len(names), 40):
        out.append(f':{S} 353 {nick} = {channel} :' + ' '.join(('@' if j % 50 == 0 else '') + n for j, n in enumerate(names[i:i+40])))
    out.append(f':{S} 366 {nick} {channel} :End of NAMES')
c.sendall(('\r\n'.join(out) + '\r\n').encode())
time.sleep(2.0)  # let the client settle (joins, WHO, MODE requests)
rnd = random.Random(7)
body = []
present = list(names)
fresh = 0
long_line = ' '.join(f'\x03{(w % 15) + 1:02d}word{w}\x03 \x02bold\x02' for w in range(30))
for i in range(a.lines):
    n = present[rnd.randrange(len(present))]
    k = i % 20 if a.churn else 20 + i % 10
    if k == 0:
        fresh += 1
        joiner = f'joiner{fresh}'
        present.append(joiner)
        body.append(f':{joiner}!~j@host{fresh % 999}.example.org JOIN #bench')
        continue
    if k == 1 and len(present) > 2:
        j = rnd.randrange(len(present))
        left = present[j]; present[j] = present[-1]; present.pop()
        body.append(f':{left}!~{left}@h.example.org PART #bench :bye')
        continue
    if k == 2:
        fresh += 1
        j = rnd.randrange(len(present))
        old, present[j] = present[j], f'renamed{fresh}'
        body.append(f':{old}!~{old}@h.example.org NICK :{present[j]}')
        continue
    if k == 3:
        body.append(f':op!o@h.example.org MODE #bench {("+o", "-o", "+v")[i % 3]} {n}')
        continue
    if k in (4, 14): t = f'{long_line} line {i}'
    elif k % 10 == 7: t = f'\x01ACTION waves at line {i}\x01'
    elif k % 10 == 3: t = f'\x0304,01colour\x03 and \x02bold\x02 text number {i} with a link http://example.org/{i}'
    else: t = f'plain message number {i} from {n} saying something of ordinary length for a chat'
    body.append(f':{n}!~{n}@host{rnd.randrange(999)}.example.org PRIVMSG {channels[i % len(channels)]} :{t}')
payload = ('\r\n'.join(body) + f'\r\nPING :bench-done\r\n').encode()
# The burst goes out of a file with sendfile(): the kernel hands its pages to the socket instead
# of copying the bytes from this process first. Copying 27 MB cost this server about 0.2 s of
# system time a run, as much as a fast client needs to digest the whole burst, so the figure
# measured the server as much as the client.
burst_file = tempfile.TemporaryFile()
burst_file.write(payload)
burst_file.flush()
burst_file.seek(0)
t0 = time.perf_counter()
# The wall-clock start of the burst, for a watcher that times the client's own work.
print(f'burst_start={time.time():.6f}', flush=True)
c.sendfile(burst_file)
burst_file.close()
for l in it:
    if 'bench-done' in l and l.upper().startswith('PONG'):
        dt = time.perf_counter() - t0
        print(f'lines={a.lines} seconds={dt:.3f} lines_per_s={a.lines/dt:.0f} pong={time.time():.6f}', flush=True)
        sys.exit(0)
print('no PONG'); sys.exit(1)
