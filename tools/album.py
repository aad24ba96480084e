"""Composition and packaging logic behind make-album.

Each track is written as a score (sections, chords, melody, bass, comping,
drums), every distinct note is rendered once by sox, the notes are laid out
sample-exactly on mono lanes, and one sox run per track (fed by one sox pipeline
per voice, which pans it and adds its reverb) mixes them into a stereo master
that lame encodes. Nothing here reads the clock or an unseeded
random source, so the same score always gives the same bytes.

Sub-commands (called by make-album):
  tracks WORKDIR OUTDIR   compose, render, encode and tag the eleven tracks
  icon OUTDIR             draw the 32 x 32, 16-colour icon as PNG and ICO
  icons OUTDIR            draw the desktop's icon set into OUTDIR/icons: one
                          vector drawing (iconset.py) as SVG and as PNG at
                          16, 24, 32, 48, 64, 128 and 256 px
  verify OUTDIR           check every produced file; exit 1 with a list of faults
  verify-icons OUTDIR     check only the icon set
  titles                  print the eleven titles in album order
"""

import math
import os
import shlex
import struct
import subprocess
import sys
import zlib
from concurrent.futures import ThreadPoolExecutor

import iconset

RATE = 44100
ARTIST = "The Quillfen"
ALBUM = "Amberlight"
BITRATE_KBPS = 192
MIN_BYTES = 2_306_868   # 2.2 MiB, so the range holds whichever megabyte is meant
MAX_BYTES = 5_700_000   # 5.7 MB (decimal), the smaller reading of the upper bound
TAIL_SECONDS = 3.0      # room after the last note for reverb to ring out

SOX = ["sox", "-R", "-D", "-V1"]
RAW_MONO = ["-t", "s16", "-r", str(RATE), "-c", "1"]

SCALES = {
    "major": [0, 2, 4, 5, 7, 9, 11],
    "minor": [0, 2, 3, 5, 7, 8, 10],
    "mixolydian": [0, 2, 4, 5, 7, 9, 10],
}


class Rng:
    """64-bit LCG: the same sequence on every Python version and machine."""

    def __init__(self, seed):
        self.state = (seed * 0x9E3779B97F4A7C15 + 12345) & 0xFFFFFFFFFFFFFFFF
        for _ in range(4):
            self.next()

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        return self.state >> 33

    def random(self):
        return self.next() / float(1 << 31)

    def below(self, n):
        return self.next() % n

    def choice(self, seq):
        return seq[self.below(len(seq))]

    def chance(self, p):
        return self.random() < p


def freq(midi):
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


def num(x):
    return f"{x:.3f}"


# --------------------------------------------------------------------------
# Instruments: sox effect arguments that turn silence into one note or chord.
# --------------------------------------------------------------------------

def fade(n, attack, release, shape="q"):
    a = min(int(attack * RATE), n // 3)
    r = max(1, min(int(release * RATE), n - a - 1))
    return ["fade", shape, f"{a}s", f"{n}s", f"{r}s"]


def additive(wave, n, partials):
    """Partials as (frequency, weight); sox's 'mix' halves the running sum, so
    the quietest partial goes first and the loudest last."""
    args = []
    for i, f in enumerate(partials):
        args += ["synth", f"{n}s", wave, num(f)] if i == 0 else ["synth", f"{n}s", wave, "mix", num(f)]
    return args


def note_args(inst, pitches, n):
    """Effects for one clip of n samples sounding the given MIDI pitches."""
    f = freq(pitches[0])
    sec = n / RATE
    N = f"{n}s"
    if inst == "pluck":
        return ["synth", N, "pluck", num(f), "lowpass", num(min(7000.0, f * 10))] + fade(n, 0.002, min(0.15, sec * 0.3))
    if inst == "nylon":
        return ["synth", N, "pluck", num(f), "lowpass", "2400", "bass", "+4"] + fade(n, 0.002, min(0.2, sec * 0.4))
    if inst == "muted":
        return ["synth", N, "pluck", num(f), "lowpass", "1400"] + fade(n, 0.001, sec * 0.7, "l")
    if inst == "flute":
        return ["synth", N, "triangle", num(f), "synth", N, "sine", "mix", num(f),
                "tremolo", "5.2", "12"] + fade(n, 0.05, min(0.12, sec * 0.3), "h")
    if inst == "whistle":
        return ["synth", N, "square", num(f), "lowpass", "2800", "lowpass", "2800"] + fade(n, 0.012, min(0.06, sec * 0.3))
    if inst == "reed":
        return ["synth", N, "sawtooth", num(f * 1.004), "synth", N, "square", "mix", num(f),
                "lowpass", "2200", "tremolo", "5.6", "25"] + fade(n, 0.03, min(0.08, sec * 0.3))
    if inst == "accordion":
        return ["synth", N, "square", num(f * 0.997), "synth", N, "square", "mix", num(f * 1.003),
                "lowpass", "1800", "tremolo", "6.5", "18"] + fade(n, 0.04, min(0.1, sec * 0.3), "h")
    if inst == "brass":
        return ["synth", N, "sawtooth", num(f), "lowpass", num(min(3000.0, f * 4)), "lowpass", "2500"] + fade(n, 0.06, min(0.1, sec * 0.3), "h")
    if inst == "saw":
        return ["synth", N, "sawtooth", num(f), "lowpass", "3200"] + fade(n, 0.008, min(0.05, sec * 0.3))
    if inst == "glass":
        return additive("sine", n, [f * 3, f * 2, f]) + ["chorus", "0.7", "0.9", "45", "0.4", "0.3", "2", "-s"] + fade(n, 0.09, min(0.25, sec * 0.5), "h")
    if inst == "bell":
        return additive("sine", n, [f * 4.2, f * 2.76, f]) + fade(n, 0.001, sec * 0.97, "l")
    if inst == "sine":
        return additive("sine", n, [f * 2, f]) + fade(n, 0.015, min(0.15, sec * 0.4), "h")
    if inst == "epiano" or inst == "organ" or inst.startswith("pad"):
        # chords: one channel per pitch, mixed down to mono by 'remix -'
        wave = {"epiano": "sine", "organ": "sine", "pad_saw": "sawtooth", "pad_tri": "triangle", "pad_sine": "sine"}[inst]
        args = ["synth", N]
        for p in pitches:
            args += [wave, num(freq(p))]
        args += ["remix", "-"]
        if inst == "epiano":
            args += ["overdrive", "6", "20", "tremolo", "4.5", "25"] + fade(n, 0.004, sec * 0.9, "l")
        elif inst == "organ":
            args += ["overdrive", "4", "10", "lowpass", "2600", "tremolo", "6.2", "22"] + fade(n, 0.01, min(0.05, sec * 0.3))
        elif inst == "pad_saw":
            args += ["lowpass", "900", "lowpass", "1100", "chorus", "0.7", "0.9", "55", "0.4", "0.25", "2", "-t"] + fade(n, sec * 0.3, sec * 0.35, "h")
        else:
            args += ["tremolo", "0.7", "20"] + fade(n, sec * 0.3, sec * 0.35, "h")
        return args
    if inst == "bass_round":
        return additive("sine", n, [f * 2, f]) + ["overdrive", "3"] + fade(n, 0.006, min(0.08, sec * 0.3))
    if inst == "bass_square":
        return ["synth", N, "square", num(f), "lowpass", "450", "lowpass", "450"] + fade(n, 0.004, min(0.06, sec * 0.3))
    if inst == "bass_pluck":
        return ["synth", N, "pluck", num(f), "lowpass", "1100", "bass", "+6"] + fade(n, 0.002, min(0.08, sec * 0.3))
    if inst == "bass_saw":
        return ["synth", N, "sawtooth", num(f), "lowpass", "650", "lowpass", "800"] + fade(n, 0.003, min(0.05, sec * 0.3))
    if inst == "tuba":
        return ["synth", N, "square", num(f), "lowpass", "550", "lowpass", "700"] + fade(n, 0.03, min(0.08, sec * 0.3), "h")
    raise ValueError(f"unknown instrument {inst}")


SHAPING_EFFECTS = {"lowpass", "highpass", "fade", "tremolo", "chorus", "remix", "overdrive", "bass"}


def with_headroom(fx):
    """synth writes at full scale and the filters after it overshoot: lower the
    level where the generators end (every instrument starts with them)."""
    for i, token in enumerate(fx):
        if token in SHAPING_EFFECTS:
            return fx[:i] + ["vol", "0.35"] + fx[i:]
    return fx


DRUM_SECONDS = {"kick": 0.32, "snare": 0.2, "rim": 0.05, "hat": 0.05, "shaker": 0.09,
                "brush": 0.22, "tom_hi": 0.28, "tom_lo": 0.34, "crash": 1.4, "click": 0.03}


def drum_args(inst, n):
    N = f"{n}s"
    decay = fade(n, 0.0, n / RATE, "l")
    if inst == "kick":
        return ["synth", N, "sine", "150:42", "synth", N, "sine", "mix", "100:40"] + decay
    if inst == "snare":
        return ["synth", N, "whitenoise", "synth", N, "sine", "mix", "190", "highpass", "220", "lowpass", "7000"] + decay
    if inst == "rim":
        return ["synth", N, "square", "820", "highpass", "600", "lowpass", "5000"] + decay
    if inst == "click":
        return ["synth", N, "sine", "2100"] + decay
    if inst == "hat":
        return ["synth", N, "whitenoise", "highpass", "7000", "highpass", "6000"] + decay
    if inst == "shaker":
        return ["synth", N, "whitenoise", "highpass", "4500", "lowpass", "10000"] + fade(n, 0.03, 0.06, "h")
    if inst == "brush":
        return ["synth", N, "pinknoise", "highpass", "1500", "lowpass", "6500"] + fade(n, 0.05, 0.16, "h")
    if inst == "tom_hi":
        return ["synth", N, "sine", "260:140"] + decay
    if inst == "tom_lo":
        return ["synth", N, "sine", "170:85"] + decay
    if inst == "crash":
        return ["synth", N, "whitenoise", "highpass", "3500", "lowpass", "11000"] + decay
    raise ValueError(f"unknown drum {inst}")


# --------------------------------------------------------------------------
# The album: one row per track.
# --------------------------------------------------------------------------

TRACKS = [
    dict(title="Paper Lanterns", seconds=186, bpm=104, meter=4, tonic=62, scale="major", swing=0.0,
         verse=["0", "4", "5", "3"], chorus=["3", "0", "4", "0"], bridge=["5", "3", "1", "4"],
         lead="flute", lead_center=74, comp="arp", comp_inst="pluck", pad="pad_tri", bass="root_fifth",
         bass_inst="bass_round", drums="folk", harmony="pluck", lead_fx=["reverb", "45", "50", "70"],
         pans=dict(lead=0.1, comp=-0.45, pad=0.3, bass=0.0, drums=0.05, harmony=0.45)),
    dict(title="Northbound Line", seconds=142, bpm=132, meter=4, tonic=57, scale="minor", swing=0.0,
         verse=["0", "6", "5", "4M"], chorus=["5", "2", "6", "0"], bridge=["3", "3", "4M", "4M"],
         lead="whistle", lead_center=76, comp="chug", comp_inst="muted", pad="pad_saw", bass="eighths",
         bass_inst="bass_saw", drums="train", harmony="saw", lead_fx=["echo", "0.8", "0.8", "341", "0.3", "reverb", "25"],
         pans=dict(lead=-0.15, comp=0.4, pad=-0.3, bass=0.0, drums=0.0, harmony=0.35)),
    dict(title="Copper Weather", seconds=214, bpm=92, meter=4, tonic=63, scale="mixolydian", swing=0.0,
         verse=["0", "6", "3", "0"], chorus=["3", "4", "6", "0"], bridge=["1", "4", "3", "6"],
         lead="brass", lead_center=70, comp="offbeat", comp_inst="organ", pad="pad_saw", bass="sync",
         bass_inst="bass_square", drums="halftime", harmony="reed", lead_fx=["reverb", "55", "40", "80"],
         pans=dict(lead=0.2, comp=-0.35, pad=0.35, bass=0.0, drums=-0.05, harmony=-0.5)),
    dict(title="Quiet Engine", seconds=104, bpm=78, meter=4, tonic=65, scale="minor", swing=0.0,
         verse=["0", "0", "5", "6"], chorus=["3", "5", "6", "0"], bridge=["5", "6", "0", "0"],
         lead="glass", lead_center=77, comp="pulse", comp_inst="epiano", pad="pad_sine", bass="pedal",
         bass_inst="bass_round", drums="pulse", harmony=None, lead_fx=["reverb", "70", "60", "100"],
         pans=dict(lead=0.0, comp=-0.25, pad=0.25, bass=0.0, drums=0.1)),
    dict(title="Harbor Lights", seconds=228, bpm=70, meter=4, tonic=55, scale="major", swing=0.0,
         verse=["0", "5", "3", "4"], chorus=["3", "4", "0", "5"], bridge=["1", "5", "3", "4s"],
         lead="sine", lead_center=74, comp="arp3", comp_inst="epiano", pad="pad_tri", bass="root_fifth",
         bass_inst="bass_round", drums="ballad", harmony="glass", lift=2, noise="waves",
         lead_fx=["echo", "0.8", "0.7", "643", "0.3", "reverb", "65", "50", "100"],
         pans=dict(lead=0.05, comp=-0.3, pad=0.3, bass=0.0, drums=0.0, harmony=-0.4)),
    dict(title="Tin Parade", seconds=121, bpm=116, meter=2, tonic=60, scale="major", swing=0.0,
         verse=["0", "0", "4", "4", "0", "0", "4", "0"], chorus=["3", "3", "0", "0", "4", "4", "0", "0"],
         bridge=["5", "5", "1", "4", "5", "5", "4", "4"],
         lead="whistle", lead_center=84, comp="oompah", comp_inst="organ", pad=None, bass="tuba",
         bass_inst="tuba", drums="march", harmony="bell", lead_fx=["reverb", "20", "50", "40"],
         pans=dict(lead=0.15, comp=-0.35, bass=0.0, drums=0.0, harmony=0.5)),
    dict(title="Salt and Cedar", seconds=197, bpm=138, meter=3, tonic=52, scale="minor", swing=0.0,
         verse=["0", "5", "2", "6"], chorus=["5", "6", "0", "4M"], bridge=["3", "0", "3", "4M"],
         lead="accordion", lead_center=71, comp="waltz", comp_inst="nylon", pad="pad_sine", bass="waltz",
         bass_inst="bass_pluck", drums="waltz", harmony="flute", lead_fx=["reverb", "40", "50", "60"],
         pans=dict(lead=-0.2, comp=0.35, pad=0.0, bass=0.0, drums=0.1, harmony=0.4)),
    dict(title="Low Tide Radio", seconds=163, bpm=84, meter=4, tonic=58, scale="major", swing=0.16,
         verse=["17", "37", "57", "47"], chorus=["37", "47", "07", "57"], bridge=["17", "47", "07", "07"],
         lead="sine", lead_center=72, comp="block", comp_inst="epiano", pad=None, bass="sync",
         bass_inst="bass_round", drums="lofi", harmony=None, noise="hiss",
         lead_fx=["reverb", "50", "70", "60"], master_fx=["lowpass", "5200", "tremolo", "0.4", "8"],
         pans=dict(lead=0.15, comp=-0.2, bass=0.0, drums=0.0)),
    dict(title="Borrowed Coats", seconds=132, bpm=120, meter=4, tonic=57, scale="major", swing=0.17,
         verse=["0", "3", "0", "4"], chorus=["3", "3", "0", "5", "1", "4", "0", "0"], bridge=["5", "1", "4", "4"],
         lead="saw", lead_center=69, comp="offbeat", comp_inst="organ", pad=None, bass="walk",
         bass_inst="bass_pluck", drums="shuffle", harmony="brass", lead_fx=["reverb", "30", "50", "50"],
         pans=dict(lead=0.25, comp=-0.4, bass=0.0, drums=0.0, harmony=-0.3)),
    dict(title="Glass Orchard", seconds=176, bpm=96, meter=4, tonic=61, scale="minor", swing=0.0,
         verse=["0", "5", "2", "6"], chorus=["5", "3", "0", "4M"], bridge=["3", "4M", "0", "0"],
         lead="glass", lead_center=73, comp="arp16", comp_inst="bell", pad="pad_saw", bass="pedal",
         bass_inst="bass_square", drums="bells", harmony="flute", lift=1,
         lead_fx=["reverb", "60", "40", "90"],
         pans=dict(lead=-0.1, comp=0.4, pad=-0.35, bass=0.0, drums=0.0, harmony=0.3)),
    dict(title="Last Porch Song", seconds=207, bpm=66, meter=4, tonic=53, scale="major", swing=0.0,
         verse=["0", "3", "0", "4"], chorus=["3", "0", "1", "4"], bridge=["5", "2", "3", "4s"],
         lead="reed", lead_center=72, comp="fingerpick", comp_inst="nylon", pad="pad_sine", bass=None,
         bass_inst=None, drums="porch", harmony="sine", lead_fx=["reverb", "50", "50", "80"],
         pans=dict(lead=0.2, comp=-0.2, pad=0.0, drums=0.0, harmony=-0.35)),
]


# --------------------------------------------------------------------------
# Harmony helpers (pitches are worked out as scale steps: 0 = tonic)
# --------------------------------------------------------------------------

def parse_chord(text):
    return int(text[0]), text[1:]


class Key:
    def __init__(self, tonic, scale, shift=0):
        self.tonic = tonic + shift
        self.scale = SCALES[scale]

    def step_midi(self, step, chord=None):
        octave, deg = divmod(step, 7)
        midi = self.tonic + 12 * octave + self.scale[deg]
        if chord is not None:
            root, flags = chord
            if "M" in flags and deg == (root + 2) % 7:
                third = (self.scale[(root + 2) % 7] - self.scale[root]) % 12
                if third == 3:
                    midi += 1
        return midi

    def chord_steps(self, chord):
        root, flags = chord
        steps = [root, root + (3 if "s" in flags else 2), root + 4]
        if "7" in flags:
            steps.append(root + 6)
        return steps

    def voice(self, chord, center, spread=(-5, 9)):
        notes = []
        for s in self.chord_steps(chord):
            pc = self.step_midi(s, chord) % 12
            m = center + ((pc - center) % 12)
            while m > center + spread[1]:
                m -= 12
            while m < center + spread[0]:
                m += 12
            notes.append(m)
        return sorted(set(notes))

    def bass_note(self, chord, step_offset=0, low=36):
        midi = self.step_midi(chord[0] + step_offset, chord)
        while midi >= low + 12:
            midi -= 12
        while midi < low:
            midi += 12
        return midi


# --------------------------------------------------------------------------
# Melody
# --------------------------------------------------------------------------

RHYTHMS = {
    4: [[1, 1, 1, 1], [1.5, 0.5, 1, 1], [0.5, 0.5, 1, 2], [2, 1, 1], [1, 0.5, 0.5, 2],
        [0.5, 0.5, 0.5, 0.5, 1, 1], [1, 1, 2], [1.5, 1.5, 1], [-1, 1, 1, 1], [1, -0.5, 0.5, 1, 1],
        [0.75, 0.25, 1, 0.5, 0.5, 1]],
    3: [[1, 1, 1], [2, 1], [1.5, 0.5, 1], [1, 0.5, 0.5, 1], [0.5, 0.5, 1, 1], [-1, 1, 1], [2.5, 0.5]],
    2: [[1, 1], [0.5, 0.5, 1], [0.75, 0.25, 1], [0.5, 0.5, 0.5, 0.5], [1, 0.5, 0.5], [1.5, 0.5]],
}
ENDINGS = {4: [[2, 2], [1, 3], [4]], 3: [[3], [2, 1], [1, 2]], 2: [[2], [1, 1]]}


class Note:
    __slots__ = ("beat", "dur", "step", "vel")

    def __init__(self, beat, dur, step, vel):
        self.beat, self.dur, self.step, self.vel = beat, dur, step, vel


def nearest_chord_step(key, chord, step, rng, wander):
    tones = key.chord_steps(chord)
    best = None
    for octave in range(-3, 4):
        for t in tones:
            s = t + 7 * octave
            d = abs(s - step)
            if best is None or d < best[0]:
                best = (d, s)
    s = best[1]
    if wander and rng.chance(0.35):
        # move to the neighbouring chord tone up or down
        cands = sorted(t + 7 * o for o in range(-3, 4) for t in tones)
        i = cands.index(s)
        s = cands[max(0, min(len(cands) - 1, i + rng.choice([-1, 1])))]
    return s


def make_phrase(rng, key, chords, meter, center, lo, hi, motif=None):
    """One phrase over len(chords) bars: a two-bar motif (four short bars), its
    echo on the next chords, a varied answer, and a cadence."""
    bars = len(chords)
    mlen = 2 if meter == 4 else 4
    if motif is None:
        rhythms = [rng.choice(RHYTHMS[meter]) for _ in range(mlen)]
        # motif ends with a held note more often than not
        if rng.chance(0.6):
            rhythms[-1] = rng.choice(ENDINGS[meter])
        motif = {"rhythms": rhythms, "start": center + rng.choice([-2, 0, 2]), "seed": rng.next()}
    notes = []
    for block in range(0, bars, mlen):
        last = block + mlen >= bars
        variant = (block // mlen) % 2
        mrng = Rng(motif["seed"] + (variant if not last else 7))
        rhythms = list(motif["rhythms"])
        if variant == 1 and not last:
            rhythms[-1] = Rng(motif["seed"] + 3).choice(RHYTHMS[meter])
        if last:
            rhythms[-1] = ENDINGS[meter][motif["seed"] % len(ENDINGS[meter])]
        delta = chords[block][0] - chords[0][0]
        if delta > 3:
            delta -= 7
        step = motif["start"] + (delta if variant == 0 else delta + 2)
        for b in range(mlen):
            if block + b >= bars:
                break
            chord = chords[block + b]
            t = 0.0
            rh = rhythms[b]
            for i, d in enumerate(rh):
                if d < 0:
                    t += -d
                    continue
                strong = t == 0 or (meter == 4 and t == 2)
                final = last and b == mlen - 1 and i == len(rh) - 1
                if final:
                    step = nearest_chord_step(key, chord, step, mrng, False)
                    if chord[0] == 0 or rng.chance(0.5):
                        root = chord[0]
                        step = min((root + 7 * o for o in range(-2, 3)), key=lambda s: abs(s - step))
                elif strong:
                    step = nearest_chord_step(key, chord, step, mrng, True)
                else:
                    move = mrng.choice([-2, -1, -1, 1, 1, 2, 1, -1, 0])
                    if step + move > hi or step + move < lo:
                        move = -move
                    if step < center - 3 and move < 0:
                        move = -move
                    if step > center + 4 and move > 0:
                        move = -move
                    step += move
                step = max(lo, min(hi, step))
                vel = 0.85 if strong else 0.7
                vel += (mrng.random() - 0.5) * 0.1
                notes.append(Note((block + b) * meter + t, d, step, vel))
                t += d
    return notes, motif


def vary(notes, rng, amount):
    out = []
    for n in notes:
        step = n.step
        if rng.chance(amount) and n.dur <= 1:
            step += rng.choice([-1, 1])
        out.append(Note(n.beat, n.dur, step, n.vel))
    return out


# --------------------------------------------------------------------------
# Score: sections and parts
# --------------------------------------------------------------------------

class Score:
    def __init__(self, song, index):
        self.song = song
        self.index = index
        self.meter = song["meter"]
        # voice name -> list of (beat, dur_beats, instrument, pitches or drum name, vel)
        self.parts = {}
        self.build_form()

    def build_form(self):
        song = self.song
        meter = song["meter"]
        bar_sec = meter * 60.0 / song["bpm"]
        needed = (song["seconds"] - TAIL_SECONDS) / bar_sec
        # 2/4 and 3/4 bars are short: their phrases run twice as many bars
        unit = 8 if meter == 4 else 16
        outro = unit // 2
        order = ["verse", "chorus", "verse", "chorus", "bridge", "chorus", "verse", "chorus", "bridge", "chorus"]
        order += ["verse", "chorus"] * 8
        form = [("intro", unit // 2)]
        bars = unit // 2 + outro
        for kind in order:
            if bars + unit <= needed + unit * 0.25:
                form.append((kind, unit))
                bars += unit
            elif bars + unit // 2 <= needed + unit * 0.2:
                form.append(("chorus", unit // 2))
                bars += unit // 2
                break
            else:
                break
        if form[-1][0] != "chorus":
            # the last full section before the outro is always a chorus
            last = max(i for i, (kind, _) in enumerate(form) if kind == "chorus")
            form.append(form.pop(last))
        form.append(("outro", outro))
        self.form = form
        beats = bars * meter
        self.bpm = beats * 60.0 / (song["seconds"] - TAIL_SECONDS)
        if abs(self.bpm / song["bpm"] - 1.0) > 0.1:
            raise RuntimeError(f"{song['title']}: the form needs {self.bpm:.1f} bpm, far from {song['bpm']}")
        self.spb = RATE * 60.0 / self.bpm

    def add(self, voice, beat, dur, inst, what, vel):
        self.parts.setdefault(voice, []).append((beat, dur, inst, what, max(0.1, min(1.0, vel))))

    def compose(self):
        song = self.song
        meter = self.meter
        lead_lo, lead_hi = -3, 10
        motifs = {}
        bar0 = 0
        seen = {}
        sections = len(self.form)
        lifted = False
        for si, (kind, nbars) in enumerate(self.form):
            # some songs lift the last chorus (and the outro after it) into a higher key
            lifted = lifted or (kind == "chorus" and si >= sections - 3 and bool(song.get("lift")))
            key = Key(song["tonic"], song["scale"], song["lift"] if lifted else 0)
            prog_name = {"intro": "verse", "outro": "verse"}.get(kind, kind)
            prog = [parse_chord(c) for c in song[prog_name]]
            chords = [prog[b % len(prog)] for b in range(nbars)]
            if kind == "outro":
                chords[-1] = (0, "")
            seen[kind] = seen.get(kind, 0) + 1
            start = bar0 * meter
            next_kind = self.form[si + 1][0] if si + 1 < sections else None
            self.chords_part(key, chords, start, kind)
            self.bass_part(key, chords, start, kind)
            self.comp_part(key, chords, start, kind)
            self.drum_part(start, nbars, kind, next_kind, seen[kind])
            # melody: the verse and chorus tunes come back, slightly varied
            if kind in ("verse", "chorus", "bridge", "outro"):
                tune = {"outro": "verse"}.get(kind, kind)
                center = {"verse": 0, "chorus": 3, "bridge": 1}[tune]
                lead_center = song["lead_center"]
                # scale step of the lead's register, relative to the tonic's octave
                octave_shift = 7 * round((lead_center - song["tonic"]) / 12)
                mrng = Rng(self.index * 131 + {"verse": 1, "chorus": 2, "bridge": 3}[tune])
                notes, motif = make_phrase(mrng, key, chords, meter, center, lead_lo, lead_hi, motifs.get(tune))
                motifs.setdefault(tune, motif)
                if seen[kind] > 1:
                    notes = vary(notes, Rng(self.index * 17 + seen[kind] + si), 0.18)
                if kind == "outro":
                    notes = [n for n in notes if n.beat >= meter * (nbars // 2)]
                quiet = 0.8 if kind in ("verse", "outro") else 1.0
                for n in notes:
                    chord = chords[int(n.beat // meter)]
                    midi = key.step_midi(n.step + octave_shift, chord)
                    self.add("lead", start + n.beat, n.dur, song["lead"], (midi,), n.vel * quiet)
                    if kind == "chorus" and song.get("harmony"):
                        # bells double the tune an octave up; other voices follow a third below
                        if song["harmony"] == "bell":
                            hmid = midi + 12
                        else:
                            hmid = key.step_midi(n.step - 2 + octave_shift, chord)
                        self.add("harmony", start + n.beat, n.dur, song["harmony"], (hmid,), n.vel * 0.55)
            bar0 += nbars
        self.total_beats = bar0 * meter

    # -- accompaniment -----------------------------------------------------

    def chords_part(self, key, chords, start, kind):
        pad = self.song.get("pad")
        if not pad:
            return
        meter = self.meter
        vel = {"intro": 0.6, "verse": 0.55, "chorus": 0.75, "bridge": 0.8, "outro": 0.6}[kind]
        center = 60 if pad != "pad_saw" else 57
        b = 0
        while b < len(chords):
            span = 1
            while b + span < len(chords) and chords[b + span] == chords[b] and span < 4:
                span += 1
            if kind == "outro" and b + span == len(chords):
                span_beats = span * meter + 2
            else:
                span_beats = span * meter
            # a little extra length so consecutive chords cross-fade
            self.add("pad", start + b * meter, span_beats + 0.6, pad, tuple(key.voice(chords[b], center)), vel)
            b += span

    def bass_part(self, key, chords, start, kind):
        style = self.song.get("bass")
        if not style or kind == "intro":
            return
        inst = self.song["bass_inst"]
        meter = self.meter
        v = 0.8 if kind != "outro" else 0.65
        for b, chord in enumerate(chords):
            t0 = start + b * meter
            root = key.bass_note(chord)
            fifth = key.bass_note(chord, 4)
            nxt = chords[b + 1] if b + 1 < len(chords) else chords[0]
            nroot = key.bass_note(nxt)
            if kind == "outro" and b == len(chords) - 1:
                self.add("bass", t0, meter + 1, inst, (root,), v)
                continue
            if style == "root_fifth":
                self.add("bass", t0, 1.8, inst, (root,), v)
                self.add("bass", t0 + 2, 1.3, inst, (fifth if fifth > root else root,), v * 0.85)
                self.add("bass", t0 + 3.5, 0.45, inst, (root + 12 if b % 2 else fifth,), v * 0.7)
            elif style == "eighths":
                for i in range(8):
                    m = root if i < 6 else (fifth if i == 6 else root + 12)
                    self.add("bass", t0 + i * 0.5, 0.42, inst, (m,), v * (0.95 if i % 2 == 0 else 0.75))
            elif style == "sync":
                self.add("bass", t0, 1.4, inst, (root,), v)
                self.add("bass", t0 + 1.5, 0.45, inst, (root,), v * 0.7)
                self.add("bass", t0 + 2.5, 1.2, inst, (fifth,), v * 0.85)
                if b % 2:
                    self.add("bass", t0 + 3.5, 0.45, inst, (nroot - 1 if nroot - 1 > 30 else nroot,), v * 0.7)
            elif style == "walk":
                third = key.bass_note(chord, 2)
                approach = nroot - 1 if nroot != root else root + 2
                for i, m in enumerate([root, third, fifth, approach]):
                    self.add("bass", t0 + i, 0.9, inst, (m,), v * (1.0 if i == 0 else 0.8))
            elif style == "pedal":
                self.add("bass", t0, meter - 0.1, inst, (root,), v * 0.9)
                if kind == "chorus":
                    self.add("bass", t0 + 2.5, 0.5, inst, (root + 12,), v * 0.6)
            elif style == "waltz":
                self.add("bass", t0, 0.95, inst, (root if b % 2 == 0 else fifth,), v)
            elif style == "tuba":
                self.add("bass", t0, 0.6, inst, (root,), v)
                self.add("bass", t0 + 1, 0.6, inst, (fifth if b % 2 == 0 else root,), v * 0.85)

    def comp_part(self, key, chords, start, kind):
        style = self.song["comp"]
        inst = self.song["comp_inst"]
        meter = self.meter
        v = {"intro": 0.7, "verse": 0.65, "chorus": 0.8, "bridge": 0.6, "outro": 0.6}[kind]
        rng = Rng(self.index * 37 + len(kind))
        for b, chord in enumerate(chords):
            t0 = start + b * meter
            last = kind == "outro" and b == len(chords) - 1
            if style in ("arp", "arp3", "arp16"):
                tones = key.voice(chord, 57 if inst != "bell" else 72, (-3, 11))
                tones = tones + [tones[0] + 12, tones[1] + 12]
                sub = {"arp": 2, "arp3": 3, "arp16": 4}[style]
                pattern = {"arp": [0, 2, 1, 3, 4, 3, 1, 2], "arp3": [0, 1, 2, 3, 2, 1],
                           "arp16": [0, 1, 2, 3, 4, 3, 2, 1]}[style]
                count = (1 if last else meter) * sub
                for i in range(count):
                    beat = t0 + i / sub
                    m = tones[pattern[i % len(pattern)] % len(tones)]
                    accent = 1.0 if i % sub == 0 else 0.8
                    self.add("comp", beat, 2.0 / sub + 0.5, inst, (m,), v * accent)
                if last:
                    self.add("comp", t0 + 1, meter + 1, inst, (tones[0],), v)
            elif style == "chug":
                tones = key.voice(chord, 52, (-2, 9))
                power = (tones[0], tones[0] + 7)
                for i in range(meter * 2):
                    vel = v * (1.0 if i % 2 == 0 else 0.7)
                    for k, m in enumerate(power):
                        self.add("comp", t0 + i * 0.5 + k * 0.01, 0.35, inst, (m,), vel)
                    if last:
                        break
            elif style == "offbeat":
                tones = tuple(key.voice(chord, 62))
                if last:
                    self.add("comp", t0, meter, inst, tones, v)
                    continue
                for i in range(meter):
                    self.add("comp", t0 + i + 0.5, 0.4, inst, tones, v * (0.9 if i % 2 else 0.75))
            elif style == "pulse":
                tones = tuple(key.voice(chord, 62))
                for i in range(meter * 2 if not last else 1):
                    vel = v * (0.85 if i % 2 == 0 else 0.55) * (1.1 if i == 0 else 1.0)
                    self.add("comp", t0 + i * 0.5, 0.48 if not last else meter, inst, tones, vel)
            elif style == "block":
                tones = tuple(key.voice(chord, 63, (-7, 9)))
                if last:
                    self.add("comp", t0, meter + 1, inst, tones, v)
                    continue
                hits = [(0, 1.3), (1.5, 0.9), (2.75, 1.0)] if b % 2 == 0 else [(0, 2.2), (2.5, 1.2)]
                for off, d in hits:
                    self.add("comp", t0 + off, d, inst, tones, v * (0.95 if off == 0 else 0.75))
            elif style == "oompah":
                tones = tuple(key.voice(chord, 67))
                for i in range(meter):
                    self.add("comp", t0 + i + 0.5, 0.35, inst, tones, v * 0.8)
            elif style == "waltz":
                tones = key.voice(chord, 60)
                for beat in (1, 2):
                    if last:
                        break
                    for k, m in enumerate(tones):
                        self.add("comp", t0 + beat + k * 0.03, 0.9, inst, (m,), v * (0.8 if beat == 1 else 0.65))
                if last:
                    for k, m in enumerate(tones):
                        self.add("comp", t0 + k * 0.06, meter + 1, inst, (m,), v)
            elif style == "fingerpick":
                tones = key.voice(chord, 62)
                low = key.bass_note(chord, 0, 41)
                alt = key.bass_note(chord, 4, 41)
                if last:
                    for k, m in enumerate([low] + tones):
                        self.add("comp", t0 + k * 0.08, meter + 2, inst, (m,), v)
                    continue
                self.add("comp", t0, 2.2, inst, (low,), v)
                self.add("comp", t0 + 2, 2.2, inst, (alt,), v * 0.9)
                order = [None, 2, 1, 2, None, 2, 0, 1] if rng.chance(0.5) else [None, 1, 2, 0, None, 2, 1, 2]
                for i, idx in enumerate(order):
                    if idx is None:
                        continue
                    self.add("comp", t0 + i * 0.5, 1.2, inst, (tones[idx % len(tones)],), v * 0.75)

    # -- drums -------------------------------------------------------------

    def drum_part(self, start, nbars, kind, next_kind, count):
        style = self.song["drums"]
        meter = self.meter
        if kind in ("intro", "outro"):
            if kind == "intro" and style in ("train", "march"):
                for b in range(nbars):
                    for i in range(meter * 2):
                        self.add("drums", start + b * meter + i * 0.5, 0, "hat" if style == "train" else "rim", "", 0.35 + 0.1 * (i % 2 == 0))
            return
        level = {"verse": 0.7, "chorus": 1.0, "bridge": 0.55}[kind]
        if style in ("ballad", "porch") and kind == "verse" and count == 1:
            return
        for b in range(nbars):
            t0 = start + b * meter
            hits = []
            fill = b == nbars - 1 and next_kind not in (None, "outro")
            if style == "folk":
                hits = [(0, "kick", 0.9), (2.5, "kick", 0.6), (1, "snare", 0.7), (3, "snare", 0.75)]
                hits += [(i * 0.5, "hat", 0.5 if i % 2 else 0.65) for i in range(8)]
            elif style == "train":
                hits = [(0, "kick", 0.9), (2, "kick", 0.85), (1, "snare", 0.6), (3, "snare", 0.65)]
                hits += [(i * 0.25, "shaker", 0.7 if i % 2 else 0.4) for i in range(16)]
            elif style == "halftime":
                hits = [(0, "kick", 0.95), (1.75, "kick", 0.5), (2, "snare", 0.8)]
                hits += [(i * 0.5, "shaker", 0.55 if i % 2 else 0.4) for i in range(8)]
            elif style == "pulse":
                hits = [(i, "kick", 0.55) for i in range(4)] + [(i * 0.25, "click", 0.3 if i % 4 else 0.45) for i in range(16)]
            elif style == "ballad":
                hits = [(0, "kick", 0.7), (1, "brush", 0.6), (3, "brush", 0.65), (2.5, "kick", 0.4)]
                hits += [(i, "shaker", 0.35) for i in range(4)]
            elif style == "march":
                hits = [(0, "kick", 0.9), (1, "snare", 0.75), (1.5, "snare", 0.5), (1.75, "snare", 0.45)]
                if b % 4 == 0:
                    hits.append((0, "crash", 0.35))
            elif style == "waltz":
                hits = [(0, "kick", 0.85), (1, "brush", 0.6), (2, "brush", 0.55)]
                hits += [(i * 0.5, "hat", 0.3) for i in range(6)]
            elif style == "lofi":
                hits = [(0, "kick", 0.9), (1.75, "kick", 0.5), (2.5, "kick", 0.7), (1, "snare", 0.7), (3, "snare", 0.7)]
                hits += [(i * 0.5, "hat", 0.45 if i % 2 else 0.6) for i in range(8)]
            elif style == "shuffle":
                hits = [(0, "kick", 0.9), (2, "kick", 0.8), (1, "snare", 0.8), (3, "snare", 0.85)]
                hits += [(i * 0.5, "hat", 0.45 if i % 2 else 0.65) for i in range(8)]
            elif style == "bells":
                hits = [(0, "kick", 0.7), (2.5, "kick", 0.5), (1.5, "rim", 0.5), (3, "rim", 0.6)]
                hits += [(i * 0.5, "shaker", 0.45 if i % 2 else 0.3) for i in range(8)]
            elif style == "porch":
                hits = [(0, "kick", 0.5), (1, "brush", 0.55), (3, "brush", 0.6)]
            if fill:
                cut = meter / 2
                hits = [h for h in hits if h[0] < cut]
                if style == "march":
                    hits += [(cut + i * 0.25, "snare", 0.4 + 0.08 * i) for i in range(int(cut * 4))]
                elif style in ("ballad", "porch", "pulse"):
                    hits += [(cut, "tom_hi", 0.5), (cut + 0.5, "tom_lo", 0.55)]
                else:
                    hits += [(cut + i * 0.5, "tom_hi" if i < 2 else "tom_lo", 0.6 + 0.05 * i) for i in range(int(cut * 2))]
            if b == 0 and kind == "chorus" and style not in ("march", "porch", "pulse"):
                hits.append((0, "crash", 0.3))
            for off, inst, vel in hits:
                if off < meter:
                    self.add("drums", t0 + off, 0, inst, "", vel * level)

    # -- timing ------------------------------------------------------------

    def sample_at(self, beat, rng, humanise_ms):
        whole = math.floor(beat)
        frac = beat - whole
        swing = self.song["swing"]
        if swing and abs(frac - 0.5) < 1e-9:
            beat += swing
        elif swing and abs(frac - 0.25) < 1e-9:
            beat += swing / 2
        elif swing and abs(frac - 0.75) < 1e-9:
            beat += swing / 2
        jitter = 0
        if humanise_ms:
            jitter = int((rng.random() - 0.5) * 2 * humanise_ms * RATE / 1000)
        return max(0, int(round(beat * self.spb)) + jitter)


# --------------------------------------------------------------------------
# Rendering
# --------------------------------------------------------------------------

def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    if r.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed ({r.returncode}): {shlex.join(cmd)}\n{r.stderr.decode(errors='replace')}")
    return r.stdout


def pan_gains(pan, gain):
    a = (pan + 1.0) * math.pi / 4.0
    return gain * math.cos(a), gain * math.sin(a)


MIX_LEVEL = "0.3"  # the voices' sum stays below full scale; the master is normalised afterwards
VOICE_GAIN = {"lead": 0.55, "harmony": 0.4, "comp": 0.42, "pad": 0.3, "bass": 0.42, "drums": 0.75}
# evens out instruments whose notes decay fast or whose waveforms are dense
INSTRUMENT_LEVEL = {"epiano": 1.8, "organ": 1.4, "bell": 1.8, "whistle": 0.8, "bass_square": 0.7,
                    "bass_round": 0.85, "bass_pluck": 1.3, "tuba": 0.8}
VOICE_INSTRUMENT = {"lead": "lead", "harmony": "harmony", "comp": "comp_inst", "pad": "pad", "bass": "bass_inst"}
VOICE_FX = {
    "comp": ["reverb", "30", "50", "60"],
    "pad": ["reverb", "60", "50", "100"],
    "harmony": ["reverb", "50", "50", "80"],
    "drums": ["reverb", "12", "50", "30"],
    "bass": [],
}


class TrackRenderer:
    def __init__(self, index, song, work):
        self.index = index
        self.song = song
        self.work = os.path.join(work, f"{index:02d}")
        os.makedirs(self.work, exist_ok=True)
        self.clips = {}

    def clip(self, inst, what, n, vel):
        key = (inst, what, n, round(vel * 20) / 20)
        path = self.clips.get(key)
        if path is None:
            path = os.path.join(self.work, f"c{len(self.clips):04d}.raw")
            if isinstance(what, str):
                fx = drum_args(inst, n)
            else:
                fx = note_args(inst, what, n)
            channels = len(what) if (not isinstance(what, str) and (inst in ("epiano", "organ") or inst.startswith("pad"))) else 1
            cmd = SOX + ["-r", str(RATE), "-c", str(channels), "-n"] + RAW_MONO + [path] + with_headroom(fx) + ["gain", "-n", "-3", "vol", num(key[3])]
            run(cmd)
            self.clips[key] = path
        return path

    def render(self):
        score = Score(self.song, self.index)
        score.compose()
        total = int(round(score.total_beats * score.spb)) + int(TAIL_SECONDS * RATE)
        self.total = total
        voices = []
        for name in ("drums", "bass", "pad", "comp", "harmony", "lead"):
            events = score.parts.get(name)
            if not events:
                continue
            rng = Rng(self.index * 1009 + len(name))
            placed = []
            for beat, dur, inst, what, vel in events:
                at = score.sample_at(beat, rng, 0 if name == "drums" else 6)
                if isinstance(what, str):
                    n = int(DRUM_SECONDS[inst] * RATE)
                    path = self.clip(inst, "", n, vel)
                else:
                    n = max(int(0.06 * RATE), int(round(dur * score.spb * 0.96)))
                    path = self.clip(inst, what, n, vel)
                if at >= total:
                    continue
                placed.append((at, path))
            voices.append((name, self.lanes(name, placed, total)))
        return self.mix(score, voices, total)

    def lanes(self, name, placed, total):
        placed.sort()
        sizes = {}
        lanes = []  # each: [end_sample, list of (at, path)]
        for at, path in placed:
            if path not in sizes:
                sizes[path] = os.path.getsize(path) // 2
            n = sizes[path]
            for lane in lanes:
                if lane[0] <= at:
                    lane[1].append((at, path))
                    lane[0] = at + n
                    break
            else:
                lanes.append([at + n, [(at, path)]])
        files = []
        cache = {}
        for li, (_, items) in enumerate(lanes):
            out = os.path.join(self.work, f"{name}{li}.raw")
            pos = 0
            with open(out, "wb") as fh:
                for at, path in items:
                    if path not in cache:
                        with open(path, "rb") as cf:
                            cache[path] = cf.read()
                    data = cache[path]
                    if at > pos:
                        fh.write(bytes(2 * (at - pos)))
                        pos = at
                    take = min(len(data) // 2, total - pos)
                    fh.write(data[: 2 * take])
                    pos += take
                if pos < total:
                    fh.write(bytes(2 * (total - pos)))
            files.append(out)
        return files

    def mix(self, score, voices, total):
        song = self.song
        pans = song["pans"]
        inputs = []
        for name, files in voices:
            inst = song.get(VOICE_INSTRUMENT.get(name, ""), "")
            left, right = pan_gains(pans.get(name, 0.0), VOICE_GAIN[name] * INSTRUMENT_LEVEL.get(inst, 1.0))
            n = len(files)
            cmd = SOX[:]
            if n > 1:
                cmd.append("-M")
            for f in files:
                cmd += RAW_MONO + [f]
            cmd += ["-p", "remix",
                    ",".join(f"{i + 1}v{left:.4f}" for i in range(n)),
                    ",".join(f"{i + 1}v{right:.4f}" for i in range(n))]
            fx = song["lead_fx"] if name == "lead" else VOICE_FX[name]
            cmd += fx
            inputs += ["-v", MIX_LEVEL, "|" + shlex.join(cmd)]
        noise = song.get("noise")
        if noise == "hiss":
            gen = SOX + ["-r", str(RATE), "-c", "2", "-n", "-p", "synth", f"{total}s", "pinknoise",
                         "vol", "0.03", "lowpass", "6000", "highpass", "300"]
            inputs += ["-v", MIX_LEVEL, "|" + shlex.join(gen)]
        elif noise == "waves":
            gen = SOX + ["-r", str(RATE), "-c", "2", "-n", "-p", "synth", f"{total}s", "brownnoise",
                         "vol", "0.08", "lowpass", "900", "tremolo", "0.11", "85"]
            inputs += ["-v", MIX_LEVEL, "|" + shlex.join(gen)]
        wav = os.path.join(self.work, "master.wav")
        fade_in = "1.5" if song["seconds"] > 120 else "0.8"
        cmd = SOX + ["-m"] + inputs + ["-b", "16", "-e", "signed-integer", "-c", "2", "-r", str(RATE), wav]
        cmd[cmd.index("-D")] = "-V1"  # final bit-depth reduction keeps its (seeded) dither
        cmd += song.get("master_fx", [])
        cmd += ["highpass", "28", "trim", "0s", f"{total}s",
                "fade", "q", fade_in, f"{total}s", num(min(9.0, song["seconds"] * 0.05)),
                "gain", "-n", "-1"]
        run(cmd)
        return wav


def id3v2(title, track):
    def frame(fid, text):
        body = b"\x00" + text.encode("latin-1")
        return fid.encode("ascii") + struct.pack(">I", len(body)) + b"\x00\x00" + body
    frames = (frame("TIT2", title) + frame("TPE1", ARTIST) + frame("TALB", ALBUM)
              + frame("TRCK", f"{track}/{len(TRACKS)}"))
    size = len(frames)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x03\x00\x00" + syncsafe + frames


def id3v1(title, track):
    def field(text, length):
        raw = text.encode("latin-1")[:length]
        return raw + bytes(length - len(raw))
    tag = (b"TAG" + field(title, 30) + field(ARTIST, 30) + field(ALBUM, 30) + bytes(4)
           + bytes(28) + b"\x00" + bytes([track]) + b"\xff")
    assert len(tag) == 128
    return tag


def encode_track(index, song, work, outdir):
    wav = TrackRenderer(index, song, work).render()
    bare = os.path.join(work, f"{index:02d}", "bare.mp3")
    # -t: no encoder info frame (it would carry the encoder's version); tags are ours
    run(["lame", "--quiet", "-t", "--noreplaygain", "--cbr", "-b", str(BITRATE_KBPS), "-m", "j", "-q", "2",
         "--resample", "44.1", wav, bare])
    with open(bare, "rb") as fh:
        audio = fh.read()
    out = os.path.join(outdir, "tracks", f"{index:02d}.mp3")
    with open(out, "wb") as fh:
        fh.write(id3v2(song["title"], index) + audio + id3v1(song["title"], index))
    # the track's intermediate files are large; free them as soon as it is done
    for name in os.listdir(os.path.join(work, f"{index:02d}")):
        os.remove(os.path.join(work, f"{index:02d}", name))
    return out


def cmd_tracks(work, outdir):
    os.makedirs(os.path.join(outdir, "tracks"), exist_ok=True)
    jobs = os.cpu_count() or 2
    # longest first keeps both cores busy until the end
    order = sorted(range(1, len(TRACKS) + 1), key=lambda i: -TRACKS[i - 1]["seconds"])
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {i: pool.submit(encode_track, i, TRACKS[i - 1], work, outdir) for i in order}
        for i in order:
            futures[i].result()
            print(f"  track {i:02d} {TRACKS[i - 1]['title']}", flush=True)


def cmd_titles():
    for song in TRACKS:
        print(song["title"])


# --------------------------------------------------------------------------
# Icon: a paper lantern, 32 x 32 in 16 colours, written as PNG and ICO
# --------------------------------------------------------------------------

PALETTE = [
    (0, 0, 0),         # 0 transparent
    (34, 22, 14),      # 1 outline
    (92, 46, 18),      # 2 dark rib
    (150, 70, 20),     # 3 deep amber
    (200, 104, 28),    # 4 amber
    (232, 146, 40),    # 5 light amber
    (250, 190, 70),    # 6 gold
    (255, 230, 150),   # 7 glow
    (255, 250, 220),   # 8 core
    (70, 60, 58),      # 9 cap grey
    (120, 110, 100),   # 10 cap light
    (160, 40, 30),     # 11 tassel red
    (210, 70, 44),     # 12 tassel light
    (40, 52, 84),      # 13 night blue
    (62, 82, 124),     # 14 night light
    (250, 220, 120),   # 15 spark
]


def icon_pixels():
    px = [[0] * 32 for _ in range(32)]
    cx, cy = 15.5, 16.0
    # a round night-blue disc behind the lantern
    for y in range(32):
        for x in range(32):
            d = math.hypot(x - cx, y - cy)
            if d <= 15.2:
                px[y][x] = 13 if d > 12.5 or (x + y) % 7 else 14
    # body: an ellipse with vertical ribs, brightest in the middle
    for y in range(7, 26):
        for x in range(3, 29):
            dx = (x - cx) / 11.5
            dy = (y - cy) / 9.2
            r = dx * dx + dy * dy
            if r <= 1.0:
                if r > 0.82:
                    c = 1
                elif abs(x - cx) in (3.5, 7.5):
                    c = 2 if r > 0.35 else 3
                elif r < 0.12:
                    c = 8
                elif r < 0.28:
                    c = 7
                elif r < 0.46:
                    c = 6
                elif r < 0.64:
                    c = 5
                else:
                    c = 4
                if y in (11, 21) and 0.3 < r <= 0.82:
                    c = 3
                px[y][x] = c
    # caps top and bottom
    for y, half in ((5, 5), (6, 6), (26, 6), (27, 5)):
        for x in range(int(cx - half + 0.5), int(cx + half + 0.5)):
            px[y][x] = 10 if y in (5, 27) else 9
    # hanging cord and tassel
    for y in range(1, 5):
        px[y][15] = 1
        px[y][16] = 10 if y == 1 else 1
    for y in range(28, 32):
        for x in (14, 15, 16, 17):
            if y < 31 or x in (15, 16):
                px[y][x] = 12 if (x + y) % 2 else 11
    # two sparks
    for x, y in ((5, 5), (27, 8), (25, 27)):
        px[y][x] = 15
    return px


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def write_png(path, px):
    raw = b""
    for row in px:
        line = bytes((row[i] << 4) | row[i + 1] for i in range(0, 32, 2))
        raw += b"\x00" + line
    png = b"\x89PNG\r\n\x1a\n"
    png += png_chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 32, 4, 3, 0, 0, 0))
    png += png_chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
    png += png_chunk(b"tRNS", b"\x00")
    png += png_chunk(b"IDAT", zlib.compress(raw, 9))
    png += png_chunk(b"IEND", b"")
    with open(path, "wb") as fh:
        fh.write(png)


def write_ico(path, px):
    xor = b""
    mask = b""
    for row in reversed(px):  # DIB rows run bottom-up
        xor += bytes((row[i] << 4) | row[i + 1] for i in range(0, 32, 2))
        bits = 0
        for x in range(32):
            bits = (bits << 1) | (1 if row[x] == 0 else 0)
        mask += struct.pack(">I", bits)
    palette = b"".join(bytes((b, g, r, 0)) for (r, g, b) in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    image = header + palette + xor + mask
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(image), 6 + 16)
    with open(path, "wb") as fh:
        fh.write(icondir + entry + image)


def cmd_icon(outdir):
    px = icon_pixels()
    write_png(os.path.join(outdir, "icon.png"), px)
    write_ico(os.path.join(outdir, "icon.ico"), px)


def cmd_icons(outdir):
    os.makedirs(os.path.join(outdir, "icons"), exist_ok=True)
    for name, data in iconset.files():
        with open(os.path.join(outdir, "icons", name), "wb") as fh:
            fh.write(data)


def content_faults(path, want, what):
    """[] when the file at path holds exactly `want`, else the one fault."""
    try:
        with open(path, "rb") as fh:
            return [] if fh.read() == want else [f"{path}: differs from {what}"]
    except OSError as e:
        return [f"{path}: {e.strerror}"]


def icon_set_faults(outdir):
    faults = []
    for name, want in iconset.files():
        faults += content_faults(os.path.join(outdir, "icons", name), want, "the drawing")
    return faults


def report(faults):
    for f in faults:
        print(f"make-album: {f}", file=sys.stderr)
    return 1 if faults else 0


def cmd_verify_icons(outdir):
    return report(icon_set_faults(outdir))


# --------------------------------------------------------------------------
# Verification
# --------------------------------------------------------------------------

def mp3_frames_seconds(data):
    """Length from the MPEG frame headers: every frame holds 1152 samples."""
    pos = 0
    if data[:3] == b"ID3":
        size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
        pos = 10 + size
    end = len(data) - (128 if data[-128:-125] == b"TAG" else 0)
    frames = 0
    rates = {1: 32, 2: 40, 3: 48, 4: 56, 5: 64, 6: 80, 7: 96, 8: 112, 9: 128, 10: 160, 11: 192, 12: 224, 13: 256, 14: 320}
    bitrates = set()
    while pos + 4 <= end:
        h = data[pos:pos + 4]
        if h[0] != 0xFF or (h[1] & 0xFE) != 0xFA:
            return None, f"no MPEG-1 Layer III frame at byte {pos}"
        idx = h[2] >> 4
        if idx not in rates or (h[2] >> 2) & 3 != 0:
            return None, f"unexpected bitrate or sample rate at byte {pos}"
        bitrates.add(rates[idx])
        pad = (h[2] >> 1) & 1
        pos += 144000 * rates[idx] // 44100 + pad
        frames += 1
    if pos != end:
        return None, "frames do not end where the ID3v1 tag begins"
    if bitrates != {BITRATE_KBPS}:
        return None, f"bitrates {sorted(bitrates)}"
    return frames * 1152 / RATE, None


def jpeg_info(data):
    if data[:2] != b"\xff\xd8":
        return None
    pos = 2
    info = {"markers": []}
    while pos + 4 <= len(data):
        if data[pos] != 0xFF:
            return info
        marker = data[pos + 1]
        if marker == 0xD9:
            break
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        info["markers"].append(marker)
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            prec, h, w, comps = struct.unpack(">BHHB", data[pos + 4:pos + 10])
            info.update(sof=marker, precision=prec, width=w, height=h, components=comps)
        if marker == 0xDA:
            break
        pos += 2 + length
    return info


def cmd_verify(outdir):
    faults = []
    lengths = {}
    for i, song in enumerate(TRACKS, 1):
        path = os.path.join(outdir, "tracks", f"{i:02d}.mp3")
        if not os.path.isfile(path):
            faults.append(f"{path}: missing")
            continue
        with open(path, "rb") as fh:
            data = fh.read()
        if not MIN_BYTES <= len(data) <= MAX_BYTES:
            faults.append(f"{path}: {len(data)} bytes, outside {MIN_BYTES}..{MAX_BYTES}")
        if data[:4] != b"ID3\x03":
            faults.append(f"{path}: no ID3v2.3 tag at the start")
        elif id3v2(song["title"], i) != data[:len(id3v2(song["title"], i))]:
            faults.append(f"{path}: ID3v2.3 tag does not hold the expected title, artist, album and track")
        if data[-128:] != id3v1(song["title"], i):
            faults.append(f"{path}: no matching 128-byte ID3v1 tag at the end")
        seconds, err = mp3_frames_seconds(data)
        if err:
            faults.append(f"{path}: {err}")
        else:
            lengths[i] = seconds
    covers = {"front.jpg": (484, 480), "back.jpg": (484, 480),
              "front@2x.jpg": (968, 960), "back@2x.jpg": (968, 960)}
    for name, size in covers.items():
        path = os.path.join(outdir, name)
        try:
            with open(path, "rb") as fh:
                data = fh.read()
        except OSError as e:
            faults.append(f"{path}: {e.strerror}")
            continue
        info = jpeg_info(data)
        if not info or "sof" not in info:
            faults.append(f"{path}: not a JPEG file")
            continue
        if info["sof"] != 0xC0:
            faults.append(f"{path}: not baseline (SOF marker 0x{info['sof']:02X})")
        if (info["width"], info["height"]) != size:
            faults.append(f"{path}: {info['width']} x {info['height']}, expected {size[0]} x {size[1]}")
        if info["precision"] != 8 or info["components"] != 3:
            faults.append(f"{path}: {info['precision']} bits, {info['components']} components; expected 8 and 3")
        extra = [m for m in info["markers"] if 0xE1 <= m <= 0xEF or m == 0xFE]
        if extra:
            faults.append(f"{path}: carries metadata segments {', '.join(f'0x{m:02X}' for m in extra)}")
    px = icon_pixels()
    for name, writer in (("icon.png", write_png), ("icon.ico", write_ico)):
        path = os.path.join(outdir, name)
        probe = os.path.join(outdir, f".{name}.probe")
        writer(probe, px)
        with open(probe, "rb") as fh:
            want = fh.read()
        os.remove(probe)
        faults += content_faults(path, want, "the drawn icon")
    faults += icon_set_faults(outdir)
    playlist = os.path.join(outdir, "playlist.m3u")
    try:
        with open(playlist, encoding="ascii") as fh:
            lines = fh.read().splitlines()
        if not lines or lines[0] != "#EXTM3U" or len(lines) != 1 + 2 * len(TRACKS):
            faults.append(f"{playlist}: not an extended M3U list of {len(TRACKS)} tracks")
        else:
            for i, song in enumerate(TRACKS, 1):
                inf, name = lines[2 * i - 1], lines[2 * i]
                if not inf.startswith("#EXTINF:") or not inf.endswith(f",{ARTIST} - {song['title']}"):
                    faults.append(f"{playlist}: entry {i} reads {inf!r}")
                elif i in lengths:
                    listed = inf[len("#EXTINF:"):].split(",", 1)[0]
                    if not listed.isdigit() or abs(int(listed) - lengths[i]) > 1:
                        faults.append(f"{playlist}: entry {i} gives {listed} s, the file holds {lengths[i]:.2f} s")
                if name != f"{i:02d} - {song['title']}.mp3":
                    faults.append(f"{playlist}: file name {i} reads {name!r}")
    except (OSError, UnicodeDecodeError) as e:
        faults.append(f"{playlist}: {e}")
    return report(faults)


def main(argv):
    if len(argv) == 3 and argv[0] == "tracks":
        cmd_tracks(argv[1], argv[2])
        return 0
    if len(argv) == 2 and argv[0] == "icon":
        cmd_icon(argv[1])
        return 0
    if len(argv) == 2 and argv[0] == "icons":
        cmd_icons(argv[1])
        return 0
    if len(argv) == 2 and argv[0] == "verify":
        return cmd_verify(argv[1])
    if len(argv) == 2 and argv[0] == "verify-icons":
        return cmd_verify_icons(argv[1])
    if len(argv) == 1 and argv[0] == "titles":
        cmd_titles()
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except RuntimeError as e:
        print(f"make-album: {e}", file=sys.stderr)
        sys.exit(1)
