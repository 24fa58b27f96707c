# The Debian packages the end-to-end scenarios use, installed only when missing.
# x11-utils for xprop, x11-xserver-utils for xset; openbox for the popup menus under a window
# manager.
E2E_PACKAGES=(jackd2 xdotool x11-utils x11-xserver-utils openbox)

install_e2e_packages() {
  if ! dpkg-query -W -f='${Status}' jackd2 2>/dev/null | grep -q "install ok installed"; then
    # Without this answer the package asks whether to raise real-time limits.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections 2>/dev/null || true
  fi
  install_missing_packages "${E2E_PACKAGES[@]}"
}
