# Sourced by the benches that count false keys (bash): the talk-off material, made once per
# folder. talk_off_material DIR [--holdout]: generated speech (espeak-ng, several languages and
# voices) and music (MIDI chords and melodies rendered by fluidsynth) as mono 16-bit raw files
# CLASS-NAME-RATE.raw at 8000, 22050 and 48000 Hz; --holdout: a second set never used for
# tuning, other voices, languages and texts, other instruments and melodies.
talk_off_material() {
  local material="$1" holdout=""
  [ "${2:-}" != "--holdout" ] || holdout=1
  mkdir -p "$material"
  # to_raws SRC.wav CLASS-NAME: the file at each rate the decoders take, mono 16-bit raw.
  to_raws() {
    for rate in 8000 22050 48000; do
      sox -q "$1" -r "$rate" -c 1 -b 16 -e signed-integer -t raw "$material/$2-$rate.raw" norm -3
    done
  }

  if [ ! -f "$material/.speech-done" ] && command -v espeak-ng >/dev/null; then
    en="The quick brown fox jumps over the lazy dog. Please call me back tomorrow at nine, or leave a message after the tone. We are sorry, all of our operators are busy at the moment. Your call is important to us; please stay on the line and the next available agent will be with you shortly."
    de="Guten Tag, Sie sind verbunden mit dem Kundendienst. Bitte haben Sie einen Moment Geduld, der nächste freie Mitarbeiter ist gleich für Sie da. Die Wettervorhersage für morgen: überwiegend sonnig, am Nachmittag einzelne Schauer."
    fr="Bonjour, vous êtes bien sur la messagerie de Claire. Je ne suis pas disponible pour le moment, laissez-moi un message après le bip sonore et je vous rappellerai dès que possible. Merci et bonne journée."
    es="Buenos días, gracias por llamar. Todos nuestros agentes están ocupados en este momento. Por favor, permanezca en la línea; su llamada es muy importante para nosotros. El tiempo de espera estimado es de tres minutos."
    ru="Здравствуйте, вы позвонили в службу поддержки. Пожалуйста, оставайтесь на линии, первый освободившийся оператор ответит вам. Завтра ожидается переменная облачность и небольшой дождь."
    zh="您好，欢迎致电客户服务中心。我们的工作人员正在忙，请您稍候。明天天气晴转多云，最高气温二十五度，请注意防晒。"
    it="Buongiorno, avete chiamato lo studio medico. Gli orari di apertura sono dal lunedì al venerdì, dalle nove alle diciotto. Per urgenze, restate in linea."
    pt="Olá, obrigado por ligar. Para falar com um atendente, aguarde na linha. O seu pedido foi enviado ontem e deve chegar dentro de três dias úteis."
    pl="Dzień dobry, dodzwoniłeś się do biura obsługi klienta. Wszyscy konsultanci są zajęci, prosimy czekać na połączenie. Jutro będzie pochmurno, miejscami deszcz."
    nl="Goedemiddag, u spreekt met de receptie. Ik verbind u zo door met de afdeling facturen. Wilt u alstublieft uw klantnummer bij de hand houden?"
    sv="Hej, du har kommit till tandläkarmottagningen. Vi har öppet måndag till torsdag mellan åtta och fyra. Lämna ett meddelande så ringer vi upp."
    tr="Merhaba, müşteri hizmetlerine hoş geldiniz. Görüşmeniz kalite standartları gereği kayıt altına alınmaktadır. Lütfen hatta kalın."
    el="Καλησπέρα σας, καλέσατε το τμήμα εξυπηρέτησης. Όλοι οι εκπρόσωποί μας είναι απασχολημένοι. Παρακαλούμε περιμένετε στη γραμμή."
    hi="नमस्ते, ग्राहक सेवा केंद्र में आपका स्वागत है। कृपया लाइन पर बने रहें, हमारे प्रतिनिधि जल्द ही आपसे बात करेंगे।"
    en2="Hi, it's Sam from the garage. Your car is ready, the brakes were fine but we replaced the front tyres. We close at half past five, so come by before then if you can."
    specs=("en-us:en:170:50" "en+f3:en:150:70" "en-gb+m7:en:180:30" "en+klatt:en:140:60"
           "de:de:160:50" "de+f4:de:150:75" "fr-fr+f2:fr:165:60" "fr-fr+m3:fr:150:40"
           "es+m7:es:170:45" "es+f5:es:160:80" "ru+f4:ru:160:55" "ru:ru:140:35"
           "cmn+m1:zh:150:50" "cmn+f3:zh:160:70" "it+klatt:it:155:50" "en-us+whisper:en:160:50")
    if [ -n "$holdout" ]; then
      specs=("pt+f1:pt:160:60" "pl+m2:pl:150:40" "nl+f2:nl:170:65" "sv+m4:sv:155:45"
             "tr+m1:tr:165:50" "el+f4:el:150:70" "hi+f3:hi:145:60" "en-sc+m5:en2:175:35"
             "en-us+croak:en2:150:50" "de+klatt2:de:165:55" "fr-fr+f5:fr:180:75" "en-029+m3:en2:160:45")
    fi
    i=0
    for spec in "${specs[@]}"; do
      IFS=: read -r voice lang speed pitch <<<"$spec"
      i=$((i + 1))
      espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$material/speech.wav" "${!lang}" 2>/dev/null || continue
      to_raws "$material/speech.wav" "speech-$i-${voice//+/_}"
    done
    rm -f "$material/speech.wav"
    touch "$material/.speech-done"
  fi

  font=/usr/share/sounds/sf2/FluidR3_GM.sf2
  if [ ! -f "$material/.music-done" ] && command -v fluidsynth >/dev/null && [ -f "$font" ]; then
    python3 bench/make-music.py "$material/midi" ${holdout:+--holdout}
    for mid in "$material"/midi/*.mid; do
      name="$(basename "$mid" .mid)"
      fluidsynth -ni -q -g 0.8 -r 44100 -F "$material/music.wav" "$font" "$mid" >/dev/null 2>&1 || continue
      to_raws "$material/music.wav" "music-$name"
    done
    rm -f "$material/music.wav"
    touch "$material/.music-done"
  fi
}
