// kcp_go_peer: an independent KCP peer for the interop tests and the benchmark.
//
// It drives the KCP state machine of github.com/xtaci/kcp-go over a plain UDP socket (no session
// layer), with the settings of the game-server transport: nodelay(1, 20, 2, 1), windows 32/32.
//
//	echo   -conv N [-listen 127.0.0.1:0]
//	       Prints "PORT <port>", then sends every message back to the first sender. Ends when its
//	       standard input closes.
//	client -conv N -server HOST:PORT -count N -sizes 1,100,... [-interval ms] [-inflight n] [-timeout ms]
//	       Sends count messages (sizes cycling through the list, each starting with its 4-byte number),
//	       expects each back unchanged, prints "RTT <us>..." and
//	       "DONE sent=<n> ok=<n> bad=<n> elapsed_us=<us> bytes=<n>".
package main

import (
	"encoding/binary"
	"flag"
	"fmt"
	"io"
	"net"
	"os"
	"strconv"
	"strings"
	"time"

	kcp "github.com/xtaci/kcp-go"
)

const maxDatagram = 65536

type peer struct {
	conn   *net.UDPConn
	remote *net.UDPAddr
	k      *kcp.KCP
}

func newPeer(conn *net.UDPConn, conv uint32, remote *net.UDPAddr) *peer {
	p := &peer{conn: conn, remote: remote}
	p.k = kcp.NewKCP(conv, func(buf []byte, size int) {
		if p.remote != nil {
			p.conn.WriteToUDP(buf[:size], p.remote)
		}
	})
	p.k.NoDelay(1, 20, 2, 1)
	p.k.WndSize(32, 32)
	return p
}

// step reads at most one datagram (waiting up to 1 ms), updates the engine and returns every
// complete message.
func (p *peer) step(buf []byte, out [][]byte) [][]byte {
	p.conn.SetReadDeadline(time.Now().Add(time.Millisecond))
	n, from, err := p.conn.ReadFromUDP(buf)
	if err == nil && n > 0 {
		if p.remote == nil {
			p.remote = from
		}
		if from.IP.Equal(p.remote.IP) && from.Port == p.remote.Port {
			p.k.Input(buf[:n], true, false)
		}
	}
	p.k.Update()
	for {
		size := p.k.PeekSize()
		if size < 0 {
			return out
		}
		msg := make([]byte, size)
		if p.k.Recv(msg) < 0 {
			return out
		}
		out = append(out, msg)
	}
}

func runEcho(conv uint32, listen string) {
	addr, err := net.ResolveUDPAddr("udp", listen)
	if err != nil {
		fail(err)
	}
	conn, err := net.ListenUDP("udp", addr)
	if err != nil {
		fail(err)
	}
	fmt.Printf("PORT %d\n", conn.LocalAddr().(*net.UDPAddr).Port)
	go func() {
		io.Copy(io.Discard, os.Stdin)
		os.Exit(0)
	}()
	p := newPeer(conn, conv, nil)
	buf := make([]byte, maxDatagram)
	var msgs [][]byte
	for {
		msgs = p.step(buf, msgs[:0])
		for _, m := range msgs {
			p.k.Send(m)
		}
	}
}

func payload(seq uint32, size int) []byte {
	m := make([]byte, size)
	for i := range m {
		m[i] = byte(uint32(i)*31 + seq)
	}
	if size >= 4 {
		binary.LittleEndian.PutUint32(m, seq)
	}
	return m
}

func runClient(conv uint32, server string, count int, sizes []int, interval time.Duration, inflight int,
	timeout time.Duration) {
	raddr, err := net.ResolveUDPAddr("udp", server)
	if err != nil {
		fail(err)
	}
	conn, err := net.ListenUDP("udp", &net.UDPAddr{IP: raddr.IP, Port: 0})
	if err != nil {
		fail(err)
	}
	p := newPeer(conn, conv, raddr)
	buf := make([]byte, maxDatagram)
	sentAt := make([]time.Time, count)
	want := make([][]byte, count)
	rtts := make([]int64, 0, count)
	sent, ok, bad, bytes := 0, 0, 0, 0
	start := time.Now()
	next := start
	var msgs [][]byte
	for ok+bad < count && time.Since(start) < timeout {
		now := time.Now()
		for sent < count && !now.Before(next) && sent-ok-bad < inflight {
			want[sent] = payload(uint32(sent), sizes[sent%len(sizes)])
			sentAt[sent] = now
			p.k.Send(want[sent])
			sent++
			next = next.Add(interval)
			if interval == 0 {
				next = now
			}
		}
		msgs = p.step(buf, msgs[:0])
		for _, m := range msgs {
			seq := ok + bad // the stream is ordered: echoes come back in sending order
			if seq < sent && string(m) == string(want[seq]) {
				ok++
				bytes += len(m)
				rtts = append(rtts, time.Since(sentAt[seq]).Microseconds())
			} else {
				bad++
			}
		}
	}
	elapsed := time.Since(start).Microseconds()
	var sb strings.Builder
	sb.WriteString("RTT")
	for _, r := range rtts {
		sb.WriteString(" ")
		sb.WriteString(strconv.FormatInt(r, 10))
	}
	fmt.Println(sb.String())
	fmt.Printf("DONE sent=%d ok=%d bad=%d elapsed_us=%d bytes=%d\n", sent, ok, bad, elapsed, bytes)
}

func fail(err error) {
	fmt.Fprintln(os.Stderr, "kcp_go_peer:", err)
	os.Exit(2)
}

func main() {
	if len(os.Args) < 2 {
		fail(fmt.Errorf("usage: kcp_go_peer echo|client [flags]"))
	}
	mode := os.Args[1]
	fs := flag.NewFlagSet(mode, flag.ExitOnError)
	conv := fs.Uint("conv", 1, "conversation id")
	listen := fs.String("listen", "127.0.0.1:0", "echo: local address")
	server := fs.String("server", "", "client: echo server address")
	count := fs.Int("count", 10, "client: messages")
	sizeList := fs.String("sizes", "100", "client: message sizes, cycled")
	interval := fs.Int("interval", 0, "client: milliseconds between sends (0: as fast as inflight allows)")
	inflight := fs.Int("inflight", 16, "client: most messages awaiting their echo")
	timeout := fs.Int("timeout", 20000, "client: give up after this many milliseconds")
	fs.Parse(os.Args[2:])
	var sizes []int
	for _, s := range strings.Split(*sizeList, ",") {
		n, err := strconv.Atoi(s)
		if err != nil || n < 0 {
			fail(fmt.Errorf("bad size %q", s))
		}
		sizes = append(sizes, n)
	}
	switch mode {
	case "echo":
		runEcho(uint32(*conv), *listen)
	case "client":
		runClient(uint32(*conv), *server, *count, sizes, time.Duration(*interval)*time.Millisecond, *inflight,
			time.Duration(*timeout)*time.Millisecond)
	default:
		fail(fmt.Errorf("unknown mode %q", mode))
	}
}
