"""python3-torch's side of compare_net_epoch.sh: one training epoch of the
same network as net_epoch_bench (ROWS x 100 regression features, hidden
blocks of 500-500-500 units, each dense, batch normalisation (eps 1e-3,
momentum 0.01), tanh; dropout 0.5 after the last block; one linear output
on squared error; Adam, lr 0.01, eps 1e-7; batches of 512 rows in a shuffled
order) in a plain loop over a prepared tensor. Prints "epoch <seconds>".

    peer_net_epoch.py ROWS THREADS
"""
import sys
import time

import numpy as np
import torch


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 200000
    threads = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    torch.set_num_threads(threads)
    torch.manual_seed(1)
    rs = np.random.RandomState(1)
    X = rs.uniform(-1, 1, (rows, 100))
    y = X @ np.where(np.arange(100) % 7 == 0, 1.0, 0.1)
    X = (X - X.mean(0)) / X.std(0)
    X = torch.tensor(X, dtype=torch.float32)
    y = torch.tensor(y, dtype=torch.float32).reshape(-1, 1)
    layers = []
    width = 100
    for units in (500, 500, 500):
        layers += [torch.nn.Linear(width, units), torch.nn.BatchNorm1d(units, eps=1e-3, momentum=0.01), torch.nn.Tanh()]
        width = units
    layers += [torch.nn.Dropout(0.5), torch.nn.Linear(width, 1)]
    model = torch.nn.Sequential(*layers)
    adam = torch.optim.Adam(model.parameters(), lr=0.01, eps=1e-7)
    model.train()
    t0 = time.perf_counter()
    order = torch.randperm(rows)
    for start in range(0, rows, 512):
        idx = order[start:start + 512]
        adam.zero_grad()
        loss = ((model(X[idx]) - y[idx]) ** 2).mean()
        loss.backward()
        adam.step()
    print("epoch %.3f" % (time.perf_counter() - t0))


if __name__ == "__main__":
    main()
