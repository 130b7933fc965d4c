# brevanto-cli on Debian 12, for batch runs on servers and clusters:
#   podman build -f Containerfile -t brevanto-cli .
#   podman run --rm -v "$PWD:/data" -w /data brevanto-cli generate --template t.png --list l.csv
FROM docker.io/library/debian:12

# The packages of scripts/setup.sh that building and running the command line
# needs; the window's test tools (Xvfb, xdotool, ImageMagick, poppler) stay out.
RUN apt-get update \
 && apt-get install -y --no-install-recommends \
      build-essential cmake ninja-build pkg-config \
      qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-qpa-plugins \
      libgl-dev fonts-liberation libjpeg-dev \
      fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji \
      libhpdf-dev zlib1g-dev libquazip1-qt6-dev libcurl4-openssl-dev libssl-dev \
      libqrencode-dev libzbar-dev \
 && rm -rf /var/lib/apt/lists/*

COPY . /src
WORKDIR /src
RUN cmake --preset release \
 && cmake --build --preset release --target brevanto-cli \
 && install -m 755 build/release/cli/brevanto-cli /usr/local/bin/brevanto-cli \
 && rm -rf /src/build

WORKDIR /data
ENTRYPOINT ["brevanto-cli"]
