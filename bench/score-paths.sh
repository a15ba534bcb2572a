#!/usr/bin/env bash
# Keys through the paths that real calls and their recordings take: phone codecs (ffmpeg, sox),
# line echo, rooms, a phone's speaker held to a microphone, band limits, clipping, speed,
# noise, packet loss and a voice over the keys. A call of our own (espeak-ng voices, line noise, keys of varied level,
# twist and length keyed into the pauses; bench/make-call.py) goes through each path; the key
# validator, spandsp's dtmf_rx and multimon-ng decode the same 8 kHz result (multimon-ng that
# result resampled to the 22050 Hz it takes). Talk-off: the same call without its keys, and
# music when bench/score-validator.sh has made its material, through the same path.
# Prints one Markdown table: keys found of all, extra keys, keys on the talk-off material.
#
# --bursts: a second call, of key bursts (four to ten keys at a time, 70-200 ms apart, twist
# +-4 dB, the voices all peaking at -6 dBFS), as a dialer or a keen caller answers a menu.
#
# Usage: bench/score-paths.sh [--bursts] [build-dir] [path-name...]   (default build/release, every path)
#        QUAVIX_PATHS_MATERIAL_ONLY=1 makes the material and stops (bench/score-redact.sh uses it).
set -euo pipefail
cd "$(dirname "$0")/.."
call=call
if [ "${1:-}" = "--bursts" ]; then
  call=bursts
  shift
fi
build="${1:-build/release}"
shift || true
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
[ "${QUAVIX_PATHS_MATERIAL_ONLY:-}" = 1 ] || cmake --build "$build" -j2 --target bench_path_score >/dev/null
python=/usr/bin/python3

material="$build/bench/path-material"
[ "$call" = call ] || material="$build/bench/path-material-$call"
mkdir -p "$material/paths"

# ---- the call ------------------------------------------------------------------------------
if [ ! -f "$material/call.raw" ]; then
  texts=(
    "Thank you for calling. For account balances, press one. For recent payments, press two."
    "Please enter your sixteen digit card number, followed by the hash key."
    "I'm sorry, that number was not recognised. Please try again."
    "Hello, it's me again. I tried the office but nobody picked up, so I'm calling your mobile."
    "Bitte geben Sie jetzt Ihre Kundennummer ein und bestätigen Sie mit der Rautetaste."
    "Vielen Dank. Ihr Anruf wird weitergeleitet, bitte legen Sie nicht auf."
    "Pour le service client, tapez un. Pour les réclamations, tapez deux."
    "Merci de patienter, un conseiller va prendre votre appel."
    "Para continuar en español, marque nueve. Para repetir este menú, marque asterisco."
    "Su saldo disponible es de ciento veinte euros con cincuenta céntimos."
    "Yes, the reference is seven four two, then nine nine eight. Did you get that?"
    "Okay, I'll wait. Can you hear me? The line is really bad today."
    "Per parlare con un operatore, premere zero. Grazie per la pazienza."
    "Your call is being recorded for quality and training purposes."
    "Enter the extension of the person you wish to reach, or stay on the line."
    "Mmm, let me see. I think it was the second option, the one about billing."
  )
  voices=("en-us" "en+f2" "en-gb+m3" "de+m2" "de+f3" "fr-fr+f4" "fr-fr+m5" "es+m3"
          "es+f2" "en+m6" "en-us+f4" "it+m4" "en-gb" "en+f5" "en-us+m2" "en+croak")
  rm -f "$material"/utt-*.raw
  for round in 0 1; do
    for i in "${!texts[@]}"; do
      voice="${voices[$(((i + round * 5) % ${#voices[@]}))]}"
      speed=$((140 + (i * 7 + round * 13) % 50))
      pitch=$((30 + (i * 11 + round * 17) % 50))
      espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$material/utt.wav" "${texts[$i]}" 2>/dev/null || continue
      sox -q -V1 "$material/utt.wav" -r 8000 -c 1 -b 16 -e signed-integer -t raw \
        "$material/utt-$round-$(printf %02d "$i").raw"
    done
  done
  rm -f "$material/utt.wav"
  "$python" bench/make-call.py "$call" "$material" "$material"/utt-*.raw
fi
if [ ! -s "$material/music.raw" ]; then
  # up to three minutes of the talk-off music that bench/score-validator.sh renders
  : >"$material/music.raw"
  for f in "$build"/bench/score-material/music-*-8000.raw; do
    [ -f "$f" ] && cat "$f" >>"$material/music.raw"
  done
  head -c $((8000 * 2 * 180)) "$material/music.raw" >"$material/music.tmp" && mv "$material/music.tmp" "$material/music.raw"
fi

# ---- the paths -----------------------------------------------------------------------------
paths=(clean g711-ulaw gsm amr-nb-7.4 amr-nb-7.4-dtx amr-nb-12.2 g723.1 g726-16 g726-32 g722 opus-16 speex
       mp3-16 mp3-32 band-300-3400 clipping speed+1% loss-3% pink-noise speech-under speech-under-0dB
       speech-under+6dB
       echo-20ms-10dB echo-45ms-8dB echo-80ms-6dB echo-twice room-small room-medium room-large
       speaker speaker-loud speaker-room-gsm)
[ $# -gt 0 ] && paths=("$@")

S16=(-t raw -r 8000 -c 1 -b 16 -e signed-integer)

# ff IN.wav OUT.raw EXT ENCODER-ARGS...: through an ffmpeg encoder and back to 8 kHz.
ff() {
  local in="$1" out="$2" ext="$3"
  shift 3
  ffmpeg -y -loglevel error -i "$in" "$@" "$tmp/coded.$ext"
  ffmpeg -y -loglevel error -i "$tmp/coded.$ext" -f s16le -ar 8000 -ac 1 "$out"
}

# fx IN.wav OUT.raw EFFECT...: through sox effects, headroom first so nothing clips unasked.
fx() {
  local in="$1" out="$2"
  shift 2
  sox -q -V1 "$in" "${S16[@]}" "$out" gain -4 "$@"
}

# under IN.wav OUT.raw DB VOLUME: the call's voices 1.7 s later at DB mixed over IN, both at VOLUME.
under() {
  sox -q -V1 "${S16[@]}" "$material/talk.raw" "$tmp/voice.wav" pad 1.7 gain "$3"
  sox -q -V1 -m -v "$4" "$1" -v "$4" "$tmp/voice.wav" "${S16[@]}" "$2" trim 0 "$(soxi -s "$1")s"
}

# apply PATH IN.raw OUT.raw
apply() {
  local name="$1" in="$tmp/in.wav" out="$3"
  sox -q -V1 "${S16[@]}" "$2" "$in"
  case "$name" in
    clean) sox -q -V1 "$in" "${S16[@]}" "$out" ;;
    g711-ulaw) sox -q -V1 "$in" -e u-law "$tmp/coded.wav" && sox -q -V1 "$tmp/coded.wav" "${S16[@]}" "$out" ;;
    gsm) ff "$in" "$out" wav -c:a libgsm_ms ;;
    # AMR-NB as ffmpeg codes it (OpenCORE's encoder, no silence frames; Debian's
    # libavcodec-extra has it) and decodes it (its own decoder); and as sox codes it, with
    # discontinuous transmission: silence sent as comfort noise
    amr-nb-7.4)
      if ! ffmpeg -hide_banner -encoders 2>/dev/null | grep libopencore_amrnb >/dev/null; then
        echo "score-paths.sh: ffmpeg has no AMR-NB encoder (Debian: libavcodec-extra); amr-nb-7.4 left out" >&2
        return 1
      fi
      ff "$in" "$out" amr -c:a libopencore_amrnb -b:a 7.4k ;;
    amr-nb-7.4-dtx) sox -q -V1 "$in" -t amr-nb -C 4 "$tmp/coded.amr" && sox -q -V1 "$tmp/coded.amr" "${S16[@]}" "$out" ;;
    amr-nb-12.2) sox -q -V1 "$in" -t amr-nb -C 7 "$tmp/coded.amr" && sox -q -V1 "$tmp/coded.amr" "${S16[@]}" "$out" ;;
    g723.1) ff "$in" "$out" wav -c:a g723_1 -b:a 6300 ;;
    g726-16) ff "$in" "$out" wav -c:a g726 -b:a 16k ;;
    g726-32) ff "$in" "$out" wav -c:a g726 -b:a 32k ;;
    g722) ff "$in" "$out" wav -ar 16000 -c:a g722 ;;
    opus-16) ff "$in" "$out" ogg -c:a libopus -b:a 16k -application voip ;;
    speex) ff "$in" "$out" ogg -c:a libspeex ;;
    mp3-16) ff "$in" "$out" mp3 -c:a libmp3lame -b:a 16k ;;
    mp3-32) ff "$in" "$out" mp3 -c:a libmp3lame -b:a 32k ;;
    band-300-3400) fx "$in" "$out" sinc 300-3400 ;;
    clipping) sox -q -V1 "$in" "${S16[@]}" "$out" gain 10 2>/dev/null ;;
    speed+1%) sox -q -V1 "$in" "${S16[@]}" "$out" speed 1.01 rate 8000 ;;
    loss-3%) "$python" bench/make-call.py drop "$2" "$out" 3 ;;
    pink-noise)
      sox -q -V1 -n -r 8000 -c 1 -b 16 "$tmp/noise.wav" synth "$(soxi -D "$in")" pinknoise gain -36
      sox -q -V1 -m "$in" "$tmp/noise.wav" "${S16[@]}" "$out" ;;
    # someone talking while the keys are pressed: the call's own voices 1.7 s later, 6 dB down,
    # as loud as they are, or 6 dB up (headroom first, so that the mix does not clip)
    speech-under) under "$in" "$out" -6 1 ;;
    speech-under-0dB) under "$in" "$out" 0 1 ;;
    speech-under+6dB) under "$in" "$out" 6 0.5 ;;
    # line echo: the far end's hybrid returns a delayed copy some dB down
    echo-20ms-10dB) fx "$in" "$out" echo 1 1 20 0.32 ;;
    echo-45ms-8dB) fx "$in" "$out" echo 1 1 45 0.4 ;;
    echo-80ms-6dB) fx "$in" "$out" echo 1 1 80 0.5 ;;
    echo-twice) fx "$in" "$out" echos 1 1 30 0.4 65 0.25 ;;
    # rooms: reverberance, HF damping, room scale
    room-small) fx "$in" "$out" reverb 40 50 20 ;;
    room-medium) fx "$in" "$out" reverb 60 40 50 ;;
    room-large) fx "$in" "$out" reverb 80 30 90 ;;
    # a phone's speaker held to a microphone: its band, its overdrive, the room around it
    speaker) fx "$in" "$out" sinc 450-3300 overdrive 6 reverb 30 60 15 ;;
    speaker-loud) fx "$in" "$out" sinc 500-3000 gain 4 overdrive 15 reverb 45 50 30 ;;
    speaker-room-gsm)
      fx "$in" "$tmp/room.raw" sinc 450-3300 overdrive 6 reverb 50 50 40
      sox -q -V1 "${S16[@]}" "$tmp/room.raw" "$tmp/room.wav"
      ff "$tmp/room.wav" "$out" wav -c:a libgsm_ms ;;
    *) echo "score-paths.sh: no path '$name'" >&2; return 1 ;;
  esac
}

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for name in "${paths[@]}"; do
  dir="$material/paths/$name"
  mkdir -p "$dir"
  # part by part, so that a part made later (the music) comes without the others made again; a
  # path whose coder this machine lacks (apply fails) keeps no part at all
  for part in call talk music; do
    [ -s "$material/$part.raw" ] && [ ! -f "$dir/.$part-done" ] || continue
    if ! apply "$name" "$material/$part.raw" "$dir/$part-8000.raw"; then
      rm -f "$dir"/*.raw "$dir"/.*-done
      break
    fi
    sox -q -V1 "${S16[@]}" "$dir/$part-8000.raw" -r 22050 -t raw "$dir/$part-22050.raw"
    touch "$dir/.$part-done"
  done
done

[ "${QUAVIX_PATHS_MATERIAL_ONLY:-}" = 1 ] && exit 0
"$build/bin/bench_path_score" "$material" "${paths[@]}"
