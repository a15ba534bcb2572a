"""The plugin as gst-launch-1.0 and gst-inspect-1.0 use it: documented, found by name, and in
pipelines from files and from a PulseAudio source."""

import os
import re
import signal
import subprocess
import time

import pytest

from conftest import play_keys, read_wav, run_decode, write_wav, silence, key_samples

import numpy as np

# dtmfdetect's numbers back to keys.
KEYS_BY_NUMBER = "0123456789*#ABCD"


def launch(*pipeline, timeout=60):
    """gst-launch-1.0 -m: the keys of the dtmf-event messages, in order."""
    done = subprocess.run(["gst-launch-1.0", "-m", *pipeline], capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, done.stdout + done.stderr
    return keys_in(done.stdout)


def keys_in(output):
    return "".join(KEYS_BY_NUMBER[int(n)] for n in re.findall(r"dtmf-event, type=\(int\)1, number=\(int\)(\d+)",
                                                              output))


def inspect(name):
    done = subprocess.run(["gst-inspect-1.0", name], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def test_inspect_documents_both_elements_and_every_property(gst_tools):
    plugin = inspect("quavix")
    assert "quavixdetect" in plugin and "quavixredact" in plugin
    for element, properties in (("quavixdetect", ("rule", "each-channel", "start-messages")),
                                ("quavixredact", ("guard", "fill", "only-key-channel", "delay"))):
        text = inspect(element)
        own = text.split("Element Properties:")[1]
        for name in properties:
            # The name, then a description of its own on the same line.
            line = re.search(r"^\s+%s\s+: (.+)$" % re.escape(name), own, re.M)
            assert line and len(line.group(1)) > 20, (element, name)
        # Nothing of ours undocumented: every property past the base class's is in the list.
        names = re.findall(r"^  ([a-z][a-z0-9-]*)\s+: ", own, re.M)
        assert set(names) - {"name", "parent", "qos"} == set(properties), names


@pytest.mark.parametrize("rate,name,options", [
    (8000, "keys.wav", {}),
    (48000, "keys-float.wav", {"encoding": "float"}),
    (44100, "keys.flac", {}),
    (16000, "keys-mulaw.wav", {"encoding": "mulaw"}),
])
def test_a_file_through_decodebin_gives_the_keys_quavix_decode_finds(gst_tools, bin_dir, tmp_path, rate, name,
                                                                      options):
    path = play_keys(bin_dir, tmp_path / name, "159D#*0A", rate, **options)
    expected = "".join(p["key"] for p in run_decode(bin_dir, path))
    assert expected == "159D#*0A"
    found = launch("filesrc", "location=" + path, "!", "decodebin", "!", "audioconvert", "!", "quavixdetect",
                   "!", "fakesink")
    assert found == expected


def test_plain_rule_and_each_channel_from_the_command_line(gst_tools, bin_dir, tmp_path):
    left = np.concatenate([key_samples(bin_dir, tmp_path, "123", 8000), silence(8000, 400)])
    right = np.concatenate([silence(8000, 400), key_samples(bin_dir, tmp_path, "456", 8000)])
    path = write_wav(tmp_path / "two-parties.wav", np.stack([left, right], axis=1), 8000)
    found = launch("filesrc", "location=" + path, "!", "decodebin", "!", "audioconvert", "!", "quavixdetect",
                   "each-channel=true", "rule=plain", "!", "fakesink")
    expected = "".join(p["key"] for p in run_decode(bin_dir, "--raw", "--each-channel", path))
    assert found == expected == "123456"


def pulse_ready():
    if not os.environ.get("QUAVIX_TEST_PULSE"):
        pytest.skip("no private PulseAudio server (run under tests/scripts/with-pulse.sh)")
    if subprocess.run(["gst-inspect-1.0", "pulsesrc"], capture_output=True).returncode != 0:
        pytest.skip("pulsesrc is not installed (gstreamer1.0-plugins-good)")


def test_pulsesrc_keys_are_found_and_masked_into_a_file(gst_tools, bin_dir, tmp_path):
    """A live source: what the private server's test sink plays is found by quavixdetect and
    masked by quavixredact into a file on the way, both from one capture."""
    pulse_ready()
    keys = play_keys(bin_dir, tmp_path / "keys.wav", "2580#", 8000)
    masked = str(tmp_path / "masked.wav")
    capture = subprocess.Popen(
        ["gst-launch-1.0", "-m", "-e", "pulsesrc", "device=test_sink.monitor", "!",
         "audio/x-raw,rate=8000,channels=1", "!", "audioconvert", "!", "tee", "name=t",
         "t.", "!", "queue", "!", "quavixdetect", "!", "fakesink",
         "t.", "!", "queue", "!", "quavixredact", "!", "wavenc", "!", "filesink", "location=" + masked],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        # The capture runs once the pipeline says so; then the keys are played into the sink.
        deadline = time.monotonic() + 20
        seen = ""
        while "Setting pipeline to PLAYING" not in seen:
            assert time.monotonic() < deadline, seen
            seen += capture.stdout.readline()
        time.sleep(0.3)
        # paplay without the sanitizer runtime that the tests may preload for the plugin.
        plain = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
        subprocess.run(["paplay", "--device=test_sink", keys], check=True, timeout=30, env=plain)
        time.sleep(0.3)
    finally:
        capture.send_signal(signal.SIGINT)  # -e: an end of stream, so that the file is whole
        output, _ = capture.communicate(timeout=30)
    assert capture.returncode == 0, seen + output
    assert keys_in(seen + output) == "2580#"
    samples, rate = read_wav(masked)
    assert rate == 8000 and len(samples) > 8000 * 0.6
    assert run_decode(bin_dir, "--raw", masked) == []
