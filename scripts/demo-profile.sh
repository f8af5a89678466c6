#!/usr/bin/env bash
# Prints a settings file that knows the demo fleet of tools/radiosim/demo-fleet.json:
# names, icons, ACTIVE and PASSIVE lists and the base device. No user: the demo starts
# at the sign-in screen.
set -euo pipefail
names=("Base camp" "North ridge" "River ford" "Quarry" "Relay east" "Relay west"
       "Mast seven (slow)" "Hilltop (down)" "Valley" "Depot" "Drone relay" "Harbour")
icons=(SurfaceStation DrainStation Building Vehicle1 WalkieTalkie1 WalkieTalkie2
       CCTV Building Person Vehicle2 Drone VideoCam)
echo "[Radios]"
for i in $(seq 1 12); do
  echo "$i\\name=${names[$((i - 1))]}"
  echo "$i\\icon=:/resources/icons/${icons[$((i - 1))]}_WT.svg"
  echo "$i\\host=127.0.50.$i"
  echo "$i\\username=admin"
  echo "$i\\password=admin"
  case "$i" in 9|10) echo "$i\\state=1" ;; *) echo "$i\\state=0" ;; esac
  if [ "$i" -eq 1 ]; then echo "$i\\baseDevice=true"; else echo "$i\\baseDevice=false"; fi
done
echo "size=12"
