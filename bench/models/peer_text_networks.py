"""python3-torch's side of compare_text_networks.sh: the same one-dimensional
convolutional text network (131072 x 256 word embedding, spatial dropout
0.2, 128 filters of width 3 over 128 tokens, global max pooling, dense 128
relu, dropout 0.3, one sigmoid unit on binary cross-entropy; Adam, lr 1e-3,
eps 1e-7) trained and predicted in a plain loop on batches of 32 random token
rows. Prints the same two lines as text_networks_bench.

    peer_text_networks.py STEPS THREADS [EMBEDDING_ROWS]
"""
import sys
import time

import torch


class Cnn1d(torch.nn.Module):
    def __init__(self, words):
        super().__init__()
        self.embedding = torch.nn.Embedding(words, 256)
        self.conv = torch.nn.Conv1d(256, 128, 3)
        self.dense = torch.nn.Linear(128, 128)
        self.output = torch.nn.Linear(128, 1)

    def forward(self, tokens):
        h = self.embedding(tokens)  # rows x positions x width
        if self.training:  # spatial dropout: whole channels of a row
            keep = torch.bernoulli(torch.full((h.size(0), 1, h.size(2)), 0.8)) / 0.8
            h = h * keep
        h = self.conv(h.transpose(1, 2)).max(2).values
        h = torch.nn.functional.dropout(torch.relu(self.dense(h)), 0.3, self.training)
        return torch.sigmoid(self.output(h))


def main():
    steps = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    threads = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    words = int(sys.argv[3]) if len(sys.argv) > 3 else 131072
    torch.set_num_threads(threads)
    torch.manual_seed(3)
    model = Cnn1d(words)
    adam = torch.optim.Adam(model.parameters(), lr=1e-3, eps=1e-7)
    tokens = torch.randint(1, words, (32, 128))
    y = (torch.arange(32) % 2).float().reshape(32, 1)

    def step():
        adam.zero_grad()
        p = torch.clamp(model(tokens), 1e-7, 1 - 1e-7)
        loss = -(y * torch.log(p) + (1 - y) * torch.log(1 - p)).mean()
        loss.backward()
        adam.step()

    model.train()
    step()
    t0 = time.perf_counter()
    for _ in range(steps):
        step()
    per_step = (time.perf_counter() - t0) / steps
    model.eval()
    with torch.no_grad():
        t0 = time.perf_counter()
        for _ in range(steps):
            model(tokens)
        per_row = (time.perf_counter() - t0) / steps / 32
    print("text_networks: CNN1D defaults, batch 32, %d threads, %d steps" % (threads, steps))
    print("train step %.2f ms (epoch of 100,000 texts: %.1f s); prediction %.1f us per row (%.0f rows/s)"
          % (per_step * 1e3, per_step * 100000 / 32, per_row * 1e6, 1 / per_row))


if __name__ == "__main__":
    main()
